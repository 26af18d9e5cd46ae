#pragma once
// The minigame runner of a scene. For now it holds what the scenario runners
// and the mistake counter use of it: the sequence asset and the on-time mark
// of the current part.
#include <memory>
#include <string>

#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "minigames/Minigames.hpp"

namespace rehabvr::minigames {

class MistakesManager;

class MinigameManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "MinigameManager";
  static void bind(host::Binder<MinigameManager>& b);

  // Authored.
  std::shared_ptr<Minigames> minigames;       // the sequence this scene belongs to
  host::Ref<MistakesManager> mistakesManager;  // the scene's mistake counter

  // Run-time: "Stihl" (finished in time) from creation on, "Nestihl" once the
  // part's time has run out; passed into each mistake record.
  std::string onTime = "Stihl";

  void awake() override;
};

}  // namespace rehabvr::minigames
