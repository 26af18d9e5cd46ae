#pragma once
// GatedStepManager: a list of gates in front of runner steps, of which at most one
// is open at a time. Opening a gate (EnableStep) closes every other one, and a gate
// that was open when another one opened is void from then on. The action of a gate
// (TriggerStep) completes its step in the runner while the gate is open; done while
// it is closed it voids the gate instead. Hooks reach the operations with the gate's
// index as their constant argument.
//
// States of a gate: closed (initial, after ClearStep, after a completion), open,
// void (locked: EnableStep logs "if1" and leaves it closed).
#include <cstdint>

#include <nlohmann/json.hpp>

#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "scenario/GatedStep.hpp"

namespace rehabvr::scenario {

class ProgressManagerTesting;

class GatedStepManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "GatedStepManager";
  static void bind(host::Binder<GatedStepManager>& b);
  // The gates not empty; each gate names a step of the runner.
  void check(host::ConfigCheck& c) const;
  // "gate": the gates, by index.
  void defined_names(host::DefinedNames& n) const {
    n.kind("gate");
    for (const auto& g : steps) n.add("gate", g.name);
  }

  // Authored.
  host::List<GatedStep> steps;
  host::Ref<ProgressManagerTesting> progressManagerTesting;  // receives the completions

  // Opens gate `index` unless it is void and closes every other gate, voiding those
  // that were open. An index outside the list opens nothing (and still closes and
  // voids the open gates).
  void EnableStep(std::int32_t index);
  // The action of gate `index` happened: completes its step if the gate is open
  // (and closes it), else voids it. An index outside the list is an authoring error
  // and changes nothing.
  void TriggerStep(std::int32_t index);
  // Closes every gate; void gates stay void.
  void ClearStep();

 private:
  // A "gate" trace event: `data` plus the node and every gate's state.
  void trace_gates(nlohmann::json data);
};

}  // namespace rehabvr::scenario
