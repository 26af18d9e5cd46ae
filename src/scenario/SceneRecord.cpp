/*
 * Builds the new record at the end of the shared list, then either moves it over the runner's
 * earlier record or notes that end position as the runner's place.
 */
#include "scenario/SceneRecord.hpp"

#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"

namespace rehabvr::scenario {

void ReplaceSceneRecord(minigames::MistakesManager& mistakes, std::string onTime, SceneRecordSlot& slot) {
  mistakes.AddToPlatoformClass(std::move(onTime));
  std::shared_ptr<platform::MistakeList> list = mistakes.minigameMan->minigames->mistakePlatform;
  const std::size_t last = list->size() - 1;
  // The slot counts only while it refers to this same list and scene. With the old record at 0 and
  // the new one at 3, entry 3 moves to 0 and the list shrinks back to three.
  if (slot.held && slot.list.lock() == list && slot.position < last &&
      (*list)[slot.position].sceneName == (*list)[last].sceneName) {
    (*list)[slot.position] = std::move((*list)[last]);
    list->pop_back();
    return;
  }
  slot.list = list;
  slot.position = last;
  slot.held = true;
}

}  // namespace rehabvr::scenario
