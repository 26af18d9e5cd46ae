// What the scenario runners' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void describe_scenario_components(host::Registry& r) {
  const char* pmt = "ProgressManagerTesting";
  r.describe_type(pmt, "The element/step scenario runner: plays the start clip, makes each element of mainKroky current in "
                       "turn, then plays the final clip and sends the session's report.");
  r.describe_field(pmt, "progressOld", "a linear runner whose authored data PresunProgressu takes over");
  r.describe_field(pmt, "audioSource", "plays the start and the final clip");
  r.describe_field(pmt, "mainKroky", "the scenario's elements (Prvek), in order");
  r.describe_field(pmt, "firstRecenter", "the recenter of the first station");
  r.describe_field(pmt, "teleports", "teleport stations, in order");
  for (const char* lang : {"CZE", "DE", "ENG", "UA"}) {
    r.describe_field(pmt, std::string("finalClip") + lang, std::string("final clip, session language ") + lang);
    r.describe_field(pmt, std::string("startClip") + lang, std::string("start clip, session language ") + lang);
    r.describe_field(pmt, std::string("Equalizer") + lang, "not played by this runner");
  }
  r.describe_field(pmt, "GM", "the platform-setup node carrying RestCommunication, looked up at start").required = true;
  r.describe_field(pmt, "texts", "texts per language (not read by this runner)");
  r.describe_field(pmt, "productionBuild", "quit when the launch record is missing");
  r.describe_field(pmt, "controllingEnd", "a loss of focus sends the current score as an interim report");
  r.describe_field(pmt, "mistakesManager", "the scene's mistake counter");
  r.describe_field(pmt, "optionalSteps", "steps that may be done or left out, evaluated on the way");
  r.describe_field(pmt, "minigameManager", "the minigame sequence of the scene");
  r.describe_field(pmt, "FingerColliders", "finger colliders switched off and on by OffOnFingerCol");
  r.describe_op(pmt, "StepComplete", "completes the not yet correct step(s) of that name of the current element");
  r.describe_op(pmt, "LoadNextPrvek", "closes the current element and makes the next one current");
  r.describe_op(pmt, "EndApp", "plays the final clip; the session ends 5 s later");
  r.describe_op(pmt, "ToggleIsBlocked", "blocks or unblocks step completions");
  r.describe_op(pmt, "PresunProgressu", "takes over the authored data of progressOld");
  r.describe_op(pmt, "isBlocked", "sets whether step completions are blocked");
  r.describe_op(pmt, "teleportIndex", "sets the current teleport station");
  r.describe_op(pmt, "ApplicationEnd", "ends the session now");
  r.describe_op(pmt, "OffOnFingerCol", "switches the finger colliders off for a moment");

  r.describe_type("GatedStepManager", "Gates in front of runner steps, at most one open at a time; hooks pass the gate's index.");
  r.describe_field("GatedStepManager", "steps", "the gates, by index");
  r.describe_field("GatedStepManager", "progressManagerTesting", "the runner whose steps the gates complete");
  r.describe_op("GatedStepManager", "EnableStep", "opens the gate of that index and closes every other one");
  r.describe_op("GatedStepManager", "TriggerStep", "completes the gate's step while it is open; voids it while closed");
  r.describe_op("GatedStepManager", "ClearStep", "closes the gate of that index");

  r.describe_type("GatedStepEventScript", "Anything entering the node's trigger volume fires eventik, whatever its tag.");
  r.describe_field("GatedStepEventScript", "eventik", "callbacks of every entry, typically a gate of a GatedStepManager");
}

}  // namespace rehabvr
