#pragma once
// InvokeDelay: fires `Spustit` `Delay` seconds after start (a delayed call of zapni).
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class InvokeDelay : public host::Component {
 public:
  static constexpr const char* kTypeName = "InvokeDelay";
  static void bind(host::Binder<InvokeDelay>& b);

  // Authored.
  host::EventHook Spustit;
  float Delay = 4.0f;

  void start() override;
  void zapni() { Spustit.invoke(); }
};

}  // namespace rehabvr::triggers
