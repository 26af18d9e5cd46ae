#pragma once
// One element of the procedure: an ordered list of steps, the hook that starts
// it, and its evaluation when the runner leaves it.
#include <cstdint>
#include <string>

#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "scenario/Step.hpp"

namespace rehabvr::minigames {
class MistakesManager;
}

namespace rehabvr::scenario {

struct Prvek {
  static constexpr const char* kTypeName = "Prvek";
  std::string name;          // for the author
  std::int32_t index = 0;    // for the author
  bool correct = true;       // overwritten by Analyze
  host::List<Step> steps;
  host::EventHook mainEvent;  // invoked when the element becomes the current one
  bool mandatoryOrder = false;

  // Evaluates the element: a step counts when it is correct (and, with
  // mandatoryOrder, was the (i+1)-th completion accepted for list position i);
  // every counting step is reported to `man` as an avoided mistake, in list
  // order; `correct` = every step counted. `man` is needed only once a step
  // counts (a scene-authoring error otherwise).
  void Analyze(const host::Ref<minigames::MistakesManager>& man);

  static void bind(host::Binder<Prvek>& b) {
    b.field("name", &Prvek::name)
        .field("index", &Prvek::index)
        .field("correct", &Prvek::correct)
        .field("steps", &Prvek::steps)
        .field("mainEvent", &Prvek::mainEvent)
        .field("mandatoryOrder", &Prvek::mandatoryOrder);
  }
};

}  // namespace rehabvr::scenario
