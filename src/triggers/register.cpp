// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "triggers/ControllerOfAnimation.hpp"
#include "triggers/InvokeDelay.hpp"
#include "triggers/TriggerAction.hpp"
#include "triggers/TriggerMoving.hpp"
#include "triggers/TriggerStay.hpp"
#include "triggers/TriggerStayBasic.hpp"
#include "triggers/TriggerStayExit.hpp"
#include "triggers/TriggerStay_v2.hpp"
#include "triggers/Zvuk_event.hpp"
#include "triggers/Zvuk_event1.hpp"

namespace rehabvr {

// add_component gets a class and no instance. A new trigger component needs its header included
// above, a line here and its texts in describe_triggers_components, which covers the same ten
// types.
void register_triggers_components(host::Registry& registry) {
  registry.add_component<triggers::TriggerAction>();
  registry.add_component<triggers::TriggerMoving>();
  registry.add_component<triggers::TriggerStay>();
  registry.add_component<triggers::TriggerStayBasic>();
  registry.add_component<triggers::TriggerStayExit>();
  registry.add_component<triggers::TriggerStay_v2>();
  // TriggerStay_v2::start() adds this one to the sub-volume nodes at run time, yet it is
  // registered like the authored components.
  registry.add_component<triggers::ControllerOfAnimation>();
  registry.add_component<triggers::InvokeDelay>();
  registry.add_component<triggers::Zvuk_event>();
  registry.add_component<triggers::Zvuk_event1>();
}

}  // namespace rehabvr
