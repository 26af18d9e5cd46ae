// What the trigger components' fields and operations mean, for authors (the schema
// shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// The type and field strings repeat each component's kTypeName and the names given in its bind().
// The compiler does not compare them, so a renamed field has to be changed in both places. Limits
// and flags such as minimum, required and trigger_volume are set on what the describe calls
// return.
void describe_triggers_components(host::Registry& r) {
  r.describe_type("InvokeDelay", "Fires Spustit a fixed time after start.");
  r.describe_field("InvokeDelay", "Spustit", "\"start\": callbacks fired Delay seconds after start");
  r.describe_field("InvokeDelay", "Delay", "seconds of scene time from start to Spustit").minimum = 0;
  // Operations have their own call because a binder lists them apart from the fields, with op()
  // instead of field().
  r.describe_op("InvokeDelay", "zapni", "\"switch on\": fires Spustit now");

  // trigger_volume is set on the types whose text speaks of tagged colliders in a volume of their
  // own.
  r.describe_type("TriggerAction",
                  "A tagged collider entering the volume fires akce (or RightAction while a right answer is pending).")
      .trigger_volume = true;
  r.describe_field("TriggerAction", "selectedTag", "tag of the colliders that count");
  r.describe_field("TriggerAction", "akce", "\"action\": callbacks of an entry");
  r.describe_field("TriggerAction", "RightAction",
                   "callbacks of an entry while a right answer is pending, instead of akce");
  r.describe_field("TriggerAction", "right", "a right answer is pending");
  r.describe_field("TriggerAction", "Delayed", "seconds from the entry to its callbacks").minimum = 0;
  r.describe_op("TriggerAction", "RightChoice", "marks a right answer as pending");
  r.describe_op("TriggerAction", "BadChoice", "clears a pending right answer");

  // By these texts, the sequence entry, leave, entry, grabObj, leave fires firstenter, enter,
  // exit, enter and finally exitafter.
  r.describe_type("TriggerMoving", "Entries and leaves of tagged colliders; a leave after grabObj fires exitafter.")
      .trigger_volume = true;
  r.describe_field("TriggerMoving", "tagName", "tag of the colliders that count");
  r.describe_field("TriggerMoving", "enter", "callbacks of every entry (after firstenter on the first)");
  r.describe_field("TriggerMoving", "exit", "callbacks of a leave before the object was grabbed");
  r.describe_field("TriggerMoving", "firstenter", "callbacks of the first entry");
  r.describe_field("TriggerMoving", "exitafter", "callbacks of a leave once the object was grabbed");
  r.describe_field("TriggerMoving", "first", "the first entry has happened");
  r.describe_field("TriggerMoving", "grab", "the object has been grabbed (set by grabObj)");
  r.describe_op("TriggerMoving", "grabObj", "marks the object as grabbed");

  r.describe_type("TriggerStay",
                  "While a tagged collider stays in the volume its animation runs; when it has run out doEvent fires.")
      .trigger_volume = true;
  r.describe_field("TriggerStay", "tagName", "tag of the colliders that count");
  r.describe_field("TriggerStay", "source",
                   "audio source that plays clip on entry and stops on a leave (a leave needs it)")
      .required = true;
  r.describe_field("TriggerStay", "clip", "clip played on entry (none: the entry plays nothing)");
  r.describe_field("TriggerStay", "anim", "animator driven by the stay").required = true;
  r.describe_field("TriggerStay", "nameOfAnimation",
                   "animator state of the animation; another state counts as run out");
  r.describe_field("TriggerStay", "doEvent", "callbacks fired once the animation has run out");

  r.describe_type("TriggerStayBasic",
                  "Fires Zapni once tagged colliders have stayed in the volume for activeTime seconds in total.")
      .trigger_volume = true;
  r.describe_field("TriggerStayBasic", "tagHand", "tag of the colliders that count");
  // The time adds up per tagged collider: with 4, two of them staying together reach it after
  // about 2 seconds. With 0, Zapni fires on the first physics step of a tagged stay, as the test
  // is Timet > activeTime.
  r.describe_field("TriggerStayBasic", "activeTime", "seconds of stay before Zapni fires").minimum = 0;
  r.describe_field("TriggerStayBasic", "Zapni", "\"switch on\": callbacks fired when the stay is long enough");
  // Run-time state that bind() exposes next to the authored fields. A scene that sets it to true
  // holds Zapni back until the first leave.
  r.describe_field("TriggerStayBasic", "Check", "fired and not re-armed yet (a leave re-arms)");

  r.describe_type("TriggerStayExit", "enter on every physics step a tagged collider stays, exit when it leaves.")
      .trigger_volume = true;
  r.describe_field("TriggerStayExit", "tagName", "tag of the colliders that count");
  // Colliders count separately: two tagged ones that both stay for 50 steps give 100 invocations.
  r.describe_field("TriggerStayExit", "enter", "callbacks of every physics step of a stay");
  r.describe_field("TriggerStayExit", "exit", "callbacks of a leave");

  // No trigger_volume here: the trigger colliders sit on the colls nodes, and TriggerStay_v2
  // itself handles no trigger notification.
  r.describe_type("TriggerStay_v2", "An animation driven by several sub-volumes that must all be occupied at once.");
  r.describe_field("TriggerStay_v2", "aniStyle",
                   "normal: the animation rests when not occupied; retreat: it runs back");
  r.describe_field("TriggerStay_v2", "colls", "sub-volume nodes, each with a trigger collider");
  r.describe_field("TriggerStay_v2", "speed", "animation speed while every sub-volume is occupied");
  // It has no minimum, since the value must be negative for the animation to run back; the default
  // is -1. Style normal ignores it and uses 0.
  r.describe_field("TriggerStay_v2", "retreatSpeed", "animation speed while not occupied (style retreat)");
  r.describe_field("TriggerStay_v2", "tagName", "tag of the colliders that count");
  r.describe_field("TriggerStay_v2", "anim", "animator driven by the sub-volumes").required = true;
  r.describe_field("TriggerStay_v2", "doEvent", "callbacks fired when the animation has run out");

  r.describe_type("ControllerOfAnimation", "Reporter of one sub-volume of a TriggerStay_v2, added by it at start.");
  // TriggerStay_v2::start() fills this in right after adding the reporter, so reporters added that
  // way need no authored value.
  r.describe_field("ControllerOfAnimation", "manager", "the TriggerStay_v2 it reports to").required = true;

  // Over 90 silent frames this type fires 90 times, where Zvuk_event1 fires once and switches
  // itself off.
  r.describe_type("Zvuk_event",
                  "\"Sound event\": fires eventik on every frame in which none of its audio sources plays.");
  // The order decides how many sources are queried, not the result, because update() returns at
  // the first one that plays.
  r.describe_field("Zvuk_event", "zvuky", "\"sounds\": the audio sources watched, in order (every entry set)");
  r.describe_field("Zvuk_event", "eventik", "\"little event\": callbacks of every silent frame");

  r.describe_type(
      "Zvuk_event1",
      "\"Sound event\": fires eventik once, in the first frame in which none of its five audio sources plays.");
  // The five fields share one text and are all required. The names must match those in
  // Zvuk_event1::bind, where the first has no number.
  for (const char* f : {"audioSource", "audioSource2", "audioSource3", "audioSource4", "audioSource5"})
    r.describe_field("Zvuk_event1", f, "audio source watched (all five are read every frame)").required = true;
  r.describe_field("Zvuk_event1", "eventik", "\"little event\": callbacks of the first silent frame");
}

}  // namespace rehabvr
