#pragma once
// TriggerStayBasic: fires `Zapni` once tagged colliders have stayed in the volume for
// more than `activeTime` seconds in total (each physics step adds its duration per
// staying tagged collider). It does not fire again until some collider, of any tag,
// leaves; a leave also starts the count from zero.
#include <string>

#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class TriggerStayBasic : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerStayBasic";
  static void bind(host::Binder<TriggerStayBasic>& b);

  // Authored.
  std::string tagHand;
  float activeTime = 4.0f;
  host::EventHook Zapni;
  // Run-time.
  bool Check = false;  // public: fired and not yet re-armed

  void on_trigger_stay(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;

  float stay_time() const { return Timet; }

 private:
  float Timet = 0.0f;  // accumulated stay time
};

}  // namespace rehabvr::triggers
