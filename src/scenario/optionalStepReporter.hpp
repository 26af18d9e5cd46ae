#pragma once
// optionalStepReporter: reports the outcome of an optional step to the runner
// (EvaluateOptionalStep) whenever a collider whose tag is `handTag` enters the
// node's trigger volume; every such entry reports again. Colliders with any other
// tag (a grabbed object, the other hand's props) are ignored.
#include <string>

#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "scenario/OptionalStep.hpp"

namespace rehabvr::scenario {

class ProgressManagerTesting;

class optionalStepReporter : public host::Component {
 public:
  static constexpr const char* kTypeName = "optionalStepReporter";
  static void bind(host::Binder<optionalStepReporter>& b);

  // Authored.
  std::string handTag;                  // tag of the colliders that count (exact)
  host::Ref<ProgressManagerTesting> gm;  // the runner that records the outcome
  OptionalStep step;                    // the optional step's name and the outcome reported

  void on_trigger_enter(host::Collider& other) override;
};

}  // namespace rehabvr::scenario
