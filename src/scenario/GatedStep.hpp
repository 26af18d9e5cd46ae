#pragma once
// One gate of a GatedStepManager: the runner step it completes and whether it is
// open (its action completes it) or void (it can never be opened again).
#include <string>

#include "host/registry.hpp"

namespace rehabvr::scenario {

struct GatedStep {
  static constexpr const char* kTypeName = "GatedStep";
  bool locked = false;  // void for good: EnableStep leaves it closed
  bool active = false;  // open: TriggerStep completes it
  std::string name;     // the runner step completed through this gate (StepComplete)

  static void bind(host::Binder<GatedStep>& b) {
    b.field("locked", &GatedStep::locked).field("active", &GatedStep::active).field("name", &GatedStep::name);
  }
};

}  // namespace rehabvr::scenario
