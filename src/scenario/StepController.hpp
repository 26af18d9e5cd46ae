#pragma once
// StepController: anything entering the node's trigger volume invokes `eventik`,
// whatever its tag; the scene's author wires the hook, typically to the runner's
// StepComplete with the step's name.
// Entries are heard even while the component is switched off.
#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::scenario {

class StepController : public host::Component {
 public:
  static constexpr const char* kTypeName = "StepController";
  static void bind(host::Binder<StepController>& b);

  // Authored.
  host::EventHook eventik;

  void on_trigger_enter(host::Collider& other) override;
};

}  // namespace rehabvr::scenario
