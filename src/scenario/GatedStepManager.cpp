#include "scenario/GatedStepManager.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/log.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::scenario {

namespace {

const char* state_of(const GatedStep& s) {
  if (s.active) return "open";
  return s.locked ? "void" : "closed";
}

}  // namespace

void GatedStepManager::check(host::ConfigCheck& c) const {
  c.not_empty(steps, "steps");
  const ProgressManagerTesting* runner = progressManagerTesting.get();
  if (!runner) return;
  host::DefinedNames defined;
  runner->defined_names(defined);
  const std::vector<std::string>& names = *defined.find("step");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& name = steps[i].name;
    if (std::find(names.begin(), names.end(), name) == names.end())
      c.warning(fmt::format("steps[{}].name", i),
                fmt::format("{} has no step \"{}\"{}", runner->describe(), name, host::did_you_mean(name, names)));
  }
}

void GatedStepManager::bind(host::Binder<GatedStepManager>& b) {
  b.field("steps", &GatedStepManager::steps)
      .field("progressManagerTesting", &GatedStepManager::progressManagerTesting)
      .op("EnableStep", &GatedStepManager::EnableStep)
      .op("TriggerStep", &GatedStepManager::TriggerStep)
      .op("ClearStep", &GatedStepManager::ClearStep);
}

// The trace shows every operation with the gates' states after it (for authors
// following a run, and for the demo's event lines).
void GatedStepManager::trace_gates(nlohmann::json data) {
  if (!world().tracing()) return;
  nlohmann::json gates = nlohmann::json::array();
  for (const GatedStep& s : steps) gates.push_back({{"name", s.name}, {"state", state_of(s)}});
  data["node"] = node().path();
  data["gates"] = std::move(gates);
  world().trace("gate", std::move(data));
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
  trace_gates({{"operation", "EnableStep"}, {"index", index}});
}

void GatedStepManager::TriggerStep(std::int32_t index) {
  GatedStep& s = steps[index];  // checked: an index outside the list changes nothing
  if (s.active) {
    // The runner may be blocked and drop the completion; the gate closes all the same.
    progressManagerTesting->StepComplete(s.name);
    s.active = false;
    trace_gates({{"operation", "TriggerStep"}, {"index", index}, {"completed", s.name}});
  } else {
    s.locked = true;
    trace_gates({{"operation", "TriggerStep"}, {"index", index}, {"voided", s.name}});
  }
}

void GatedStepManager::ClearStep() {
  for (GatedStep& s : steps) s.active = false;
  trace_gates({{"operation", "ClearStep"}});
}

}  // namespace rehabvr::scenario
