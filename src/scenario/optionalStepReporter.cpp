/*
 * Filters trigger entries by tag, hands the authored step unchanged to the runner, and then, only
 * while tracing is on, writes a trace of what was reported.
 */
#include "scenario/optionalStepReporter.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::scenario {

void optionalStepReporter::bind(host::Binder<optionalStepReporter>& b) {
  b.field("handTag", &optionalStepReporter::handTag)
      .field("gm", &optionalStepReporter::gm)
      .field("step", &optionalStepReporter::step);
}

void optionalStepReporter::on_trigger_enter(host::Collider& other) {
  if (!other.node().compare_tag(handTag)) return;
  gm->EvaluateOptionalStep(step);
  if (world().tracing()) {
    static constexpr const char* kOutcome[] = {"Skipped", "Correct", "Wrong"};
    // The number is range-checked before it indexes kOutcome, so a value outside the three names,
    // such as 3, is traced as "3". The names must stay in the enum's numeric order.
    const auto k = static_cast<int>(step.success);
    world().trace("optional_step", {{"node", node().path()},
                                    {"other", other.node().path()},
                                    {"step", step.name},
                                    {"success", k >= 0 && k < 3 ? kOutcome[k] : std::to_string(k)}});
  }
}

}  // namespace rehabvr::scenario
