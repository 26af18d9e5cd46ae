/*
 * Scores an element from the correct and poradi values its steps hold.
 */
#include "scenario/Prvek.hpp"

#include "minigames/MistakesManager.hpp"

namespace rehabvr::scenario {

void Prvek::Analyze(const host::Ref<minigames::MistakesManager>& man) {
  bool ok = true;
  for (int i = 0; i < steps.count(); ++i) {
    const Step& s = steps[i];
    // With mandatoryOrder, the step at position 1 completed first has poradi 0 and fails.
    const bool counts = s.correct && (!mandatoryOrder || s.poradi == i);
    if (counts)
      man->MistakeWasntMissed(s.name);
    else
      ok = false;
  }
  // Stays true without steps.
  correct = ok;
}

}  // namespace rehabvr::scenario
