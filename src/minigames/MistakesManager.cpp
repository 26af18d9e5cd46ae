/*
 * Keeps one countdown per watched mistake and, on request, turns them all into one record in the
 * sequence's shared list. Reports only lower the countdowns and building a record only reads them,
 * so two records with no report between them carry the same counts.
 */
#include "minigames/MistakesManager.hpp"

#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "platform/MistakePlatform.hpp"

namespace rehabvr::minigames {

void MistakesManager::bind(host::Binder<MistakesManager>& b) {
  b.field("minigameMan", &MistakesManager::minigameMan)
      .field("mistakes", &MistakesManager::mistakes)
      .field("sceneName", &MistakesManager::sceneName)
      .op("MistakeWasntMissed", &MistakesManager::MistakeWasntMissed)
      .op("AddToPlatoformClass", &MistakesManager::AddToPlatoformClass);
}

void MistakesManager::MistakeWasntMissed(const std::string& name) {
  try {
    // The loop does not stop at the first match, so entries sharing a name all go down. The
    // INT32_MIN test prevents signed overflow.
    for (Mistake& m : mistakes)
      if (m.mistakeName == name && m.mistakeMaxCount > INT32_MIN) m.mistakeMaxCount -= 1;
  } catch (...) {
    // A report of a done step must never disturb the scenario that makes it.
  }
}

void MistakesManager::AddToPlatoformClass(std::string onTime) {
  // Checked before the record is built, so that a missing sequence appends nothing.
  Minigames* sequence = minigameMan->minigames.get();
  if (!sequence)
    throw host::AuthoringError("AddToPlatoformClass: the minigame manager has no minigame sequence (minigames)");
  // An existing list is kept, because the score record refers to that same object.
  if (!sequence->mistakePlatform) sequence->mistakePlatform = std::make_shared<platform::MistakeList>();

  platform::MistakePlatform r;
  r.sceneName = sceneName;
  for (const Mistake& m : mistakes) {
    r.totalCount += 1;
    // An authored 1 goes 1, 0, -1 and is avoided after two reports; an untouched 0 is still listed
    // as made.
    if (m.mistakeMaxCount < 0)
      r.correctCount += 1;
    else
      r.mistakes.push_back(m.displayName);
  }
  r.successRate = platform::MistakePlatform::SuccessRateText(r.correctCount, r.totalCount);
  r.onTime = std::move(onTime);
  sequence->mistakePlatform->push_back(std::move(r));
}

}  // namespace rehabvr::minigames
