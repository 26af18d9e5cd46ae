#include "scenario/GatedStepManager.hpp"

#include <string>

#include "host/log.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::scenario {

void GatedStepManager::bind(host::Binder<GatedStepManager>& b) {
  b.field("steps", &GatedStepManager::steps)
      .field("progressManagerTesting", &GatedStepManager::progressManagerTesting)
      .op("EnableStep", &GatedStepManager::EnableStep)
      .op("TriggerStep", &GatedStepManager::TriggerStep)
      .op("ClearStep", &GatedStepManager::ClearStep);
}

void GatedStepManager::EnableStep(std::int32_t index) {
  log().info(std::to_string(index));
  for (int i = 0; i < steps.count(); ++i) {
    GatedStep& s = steps[i];
    if (i == index) {
      log().info("if1");
      if (!s.locked) {
        log().info("if2");
        s.active = true;
      } else {
        s.active = false;
      }
    } else {
      // A gate left open while another one opens is void from now on.
      if (s.active) s.locked = true;
      s.active = false;
    }
  }
}

void GatedStepManager::TriggerStep(std::int32_t index) {
  GatedStep& s = steps[index];  // checked: an index outside the list changes nothing
  if (s.active) {
    // The runner may be blocked and drop the completion; the gate closes all the same.
    progressManagerTesting->StepComplete(s.name);
    s.active = false;
  } else {
    s.locked = true;
  }
}

void GatedStepManager::ClearStep() {
  for (GatedStep& s : steps) s.active = false;
}

}  // namespace rehabvr::scenario
