#include "minigames/MinigameManager.hpp"

#include "minigames/MistakesManager.hpp"

namespace rehabvr::minigames {

void MinigameManager::bind(host::Binder<MinigameManager>& b) {
  b.field("minigames", &MinigameManager::minigames).field("mistakesManager", &MinigameManager::mistakesManager);
}

void MinigameManager::awake() { onTime = "Stihl"; }

}  // namespace rehabvr::minigames
