/*
 * Shows a confirmation node the first time it is asked to, hides it on request and asks the world
 * to quit.
 */
#include "scene_scripts/GameManagerMama.hpp"

#include "host/world.hpp"

namespace rehabvr::scene_scripts {

void GameManagerMama::bind(host::Binder<GameManagerMama>& b) {
  b.field("HelpTestObject", &GameManagerMama::HelpTestObject)
      .field("HandManager", &GameManagerMama::HandManager)
      .field("ConfirmText", &GameManagerMama::ConfirmText)
      .op("TextEnable", &GameManagerMama::TextEnable)
      .op("TextDisable", &GameManagerMama::TextDisable)
      .op("AppEnding", &GameManagerMama::AppEnding);
}

void GameManagerMama::TextEnable() {
  if (!potvrzeni_) return;
  ConfirmText->set_active(true);
  potvrzeni_ = false;
}

// Leaves potvrzeni_ alone, so hiding the text before it was ever shown does not use up its one
// showing.
void GameManagerMama::TextDisable() { ConfirmText->set_active(false); }

void GameManagerMama::AppEnding() { world().request_quit(); }

}  // namespace rehabvr::scene_scripts
