#pragma once
// GameManagerMama: shows a confirmation text once (TextEnable), hides it (TextDisable)
// and quits the application (AppEnding). Once shown and hidden the text stays hidden.
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scene_scripts {

class GameManagerMama : public host::Component {
 public:
  static constexpr const char* kTypeName = "GameManagerMama";
  static void bind(host::Binder<GameManagerMama>& b);

  // Authored. HelpTestObject and HandManager are kept for the author; nothing uses them.
  host::Ref<host::SceneNode> HelpTestObject;
  host::Ref<host::SceneNode> HandManager;
  host::Ref<host::SceneNode> ConfirmText;

  void TextEnable();
  void TextDisable();
  void AppEnding();

  // The confirmation has not been shown yet.
  bool potvrzeni() const { return potvrzeni_; }

 private:
  bool potvrzeni_ = true;
};

}  // namespace rehabvr::scene_scripts
