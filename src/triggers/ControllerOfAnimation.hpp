#pragma once
// ControllerOfAnimation: the reporter of one sub-volume of a TriggerStay_v2, added by
// it at start (not placed by the scene's author). Entries and leaves of colliders
// with the manager's tag set and clear the sub-volume's occupancy flag.
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "triggers/TriggerStay_v2.hpp"

namespace rehabvr::triggers {

class ControllerOfAnimation : public host::Component {
 public:
  static constexpr const char* kTypeName = "ControllerOfAnimation";
  static void bind(host::Binder<ControllerOfAnimation>& b);

  host::Ref<TriggerStay_v2> manager;

  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;
};

}  // namespace rehabvr::triggers
