#pragma once
// TriggerMoving: entries and leaves of tagged colliders. The first entry fires
// `firstenter` and then `enter`, later entries `enter`; a leave fires `exit`, or
// `exitafter` once the object has been grabbed (grabObj). Every reaction switches the
// component off, which does not stop it from reacting to its volume again.
#include <string>

#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class TriggerMoving : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerMoving";
  static void bind(host::Binder<TriggerMoving>& b);

  // Authored.
  std::string tagName;
  host::EventHook enter;
  host::EventHook exit;
  host::EventHook firstenter;
  host::EventHook exitafter;
  bool first = false;  // public: the first entry has happened (never reset)
  bool grab = false;   // public: set by grabObj

  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;

  void grabObj() { grab = true; }
};

}  // namespace rehabvr::triggers
