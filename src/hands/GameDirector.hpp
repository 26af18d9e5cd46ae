#pragma once
// GameDirector: the names of the two hand nodes and of the four finger-tip collider
// nodes. It sits on the node named "GameDirector"; grabbable objects copy the names
// when they start and recognise finger tips by them only.
#include <string>

#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::hands {

class GameDirector : public host::Component {
 public:
  static constexpr const char* kTypeName = "GameDirector";
  static constexpr const char* kNodeName = "GameDirector";
  static void bind(host::Binder<GameDirector>& b);

  // Authored.
  std::string DefaultRightHandGOName = "RightHand";
  std::string DefaultLeftHandGOName = "LeftHand";
  std::string PravyPalec = "Finger1";  // right thumb tip
  std::string PravyPrst = "Finger2";   // right finger tip
  std::string LevyPalec = "Finger3";   // left thumb tip
  std::string LevyPrst = "Finger4";    // left finger tip
};

}  // namespace rehabvr::hands
