#pragma once
// GatedStepEventScript: anything entering the node's trigger volume invokes `eventik`,
// whatever its tag; the scene's author wires the hook, typically to a gate of a
// GatedStepManager (EnableStep / TriggerStep with the gate's index).
// Entries are heard even while the component is switched off.
#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::scenario {

class GatedStepEventScript : public host::Component {
 public:
  static constexpr const char* kTypeName = "GatedStepEventScript";
  static void bind(host::Binder<GatedStepEventScript>& b);

  // Authored.
  host::EventHook eventik;

  void on_trigger_enter(host::Collider& other) override;
};

}  // namespace rehabvr::scenario
