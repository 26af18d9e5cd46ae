#pragma once
// TriggerStayExit: `enter` on every physics step in which a tagged collider stays in
// the volume, `exit` when it leaves. Each reaction switches the component off, which
// does not stop the volume's notifications from reaching it.
#include <string>

#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class TriggerStayExit : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerStayExit";
  static void bind(host::Binder<TriggerStayExit>& b);

  // Authored.
  std::string tagName;
  host::EventHook enter;
  host::EventHook exit;

  void on_trigger_stay(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;
};

}  // namespace rehabvr::triggers
