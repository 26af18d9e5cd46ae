#pragma once
// TriggerAction: a collider with the selected tag entering the volume fires `akce`
// after `Delayed` seconds, or `RightAction` instead while a right answer is pending
// (`right`, cleared as soon as the right action is scheduled). Each entry waits in a
// routine of its own, so several entries may be waiting at once.
#include <string>

#include "host/event_hook.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"

namespace rehabvr::triggers {

class TriggerAction : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerAction";
  static void bind(host::Binder<TriggerAction>& b);

  // Authored.
  std::string selectedTag;
  host::EventHook akce;
  host::EventHook RightAction;
  bool right = false;  // public: a right answer is pending
  float Delayed = 0.0f;

  void on_trigger_enter(host::Collider& other) override;

  void RightChoice() { right = true; }
  void BadChoice() { right = false; }

 private:
  host::TimedRoutine DoAkce(double delay);
  host::TimedRoutine DoRightAkce(double delay);
};

}  // namespace rehabvr::triggers
