// What the scenario runners' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include <string>

#include "components.hpp"
#include "host/registry.hpp"
#include "scenario/GatedStep.hpp"
#include "scenario/LanguageTexts.hpp"
#include "scenario/OptionalStep.hpp"
#include "scenario/Progress.hpp"
#include "scenario/Prvek.hpp"
#include "scenario/Step.hpp"

namespace rehabvr {

namespace {

// The progress interface, offered by both runners alike where their behaviour agrees.
void describe_progress_interface(host::Registry& r, const char* type) {
  // The describe calls give back an entry that takes further marks in the same statement; names
  // says what kind of thing the argument picks.
  r.describe_op(type, "teleportIndex", "sets the teleport station the trainee stands at (0 = the start position)")
      .names = "teleport";
  // The shift by one comes from index 0 being the start position: teleportIndex 0 uses
  // firstRecenter, 1 uses teleports[0] and 3 uses teleports[2].
  r.describe_op(
      type, "znovuRecenterNoRot",
      "\"recenter again\" keeping the view direction: on firstRecenter while teleportIndex < 1, else on station "
      "teleportIndex - 1 of teleports");
  r.describe_op(type, "OffOnFingerCol", "switches FingerColliders off and, 0.1 s later, on again");
}

// These are plain data types held by the components, keyed by kTypeName, and the field strings
// have to equal the names in each type's bind. Step shows the pairing: its five bound fields are
// described here, while poradi, which is run-time state and not bound, has no text.
void describe_records(host::Registry& r) {
  using namespace scenario;
  r.describe_type(Prvek::kTypeName, "\"element\": one element of the procedure, an ordered list of steps");
  r.describe_field(Prvek::kTypeName, "name", "element name, for the author (not read)");
  r.describe_field(Prvek::kTypeName, "index", "element number, for the author (not read)");
  // Since the result starts as true, a true value can mean either passed or not yet evaluated
  // until the runner has left the element.
  r.describe_field(Prvek::kTypeName, "correct",
                   "result of the element's evaluation, set when the runner leaves it (initially true)");
  // The position decides, not the number of steps done: with three steps, completing the third
  // closes the element even if the first two are still open.
  r.describe_field(Prvek::kTypeName, "steps",
                   "the element's steps; completing the step in the last position closes the element");
  r.describe_field(Prvek::kTypeName, "mainEvent", "callbacks fired when the element becomes the current one");
  // For the list A, B, C completed in the order B, A, C, each carried out before the next is
  // accepted, only C is in its own position and counts.
  r.describe_field(Prvek::kTypeName, "mandatoryOrder", "a step counts only if it was completed in its list position");

  r.describe_type(Step::kTypeName, "One action of an element, reported complete by its name (StepComplete).");
  r.describe_field(Step::kTypeName, "name", "the name StepComplete reports it by; several steps may share a name");
  // A step accepted at 10 s with a delay of 2 takes effect at 12 s. The wait runs forward from
  // acceptance, hence the lower bound of 0.
  r.describe_field(Step::kTypeName, "DelayToNext", "seconds from accepting the completion to carrying it out").minimum =
      0;
  // A step preset to true is passed over by StepComplete, which takes only steps that are not yet
  // correct.
  r.describe_field(Step::kTypeName, "correct", "the step has been completed (an author may preset it)");
  // Because subEvent goes first, its callbacks still find these nodes as they were before the step
  // switched them on.
  r.describe_field(Step::kTypeName, "ToEnable", "nodes switched on when the step completes, after subEvent");
  r.describe_field(Step::kTypeName, "subEvent", "callbacks fired when the step completes");

  r.describe_type(OptionalStep::kTypeName,
                  "An optional action whose outcome is recorded but does not drive the procedure.");
  // The name serves two purposes, the optional step's record and the avoided mistake, so renaming
  // the step also changes which mistake a Correct outcome counts for.
  r.describe_field(OptionalStep::kTypeName, "name",
                   "the optional step's name; a Correct outcome also counts as an avoided mistake of "
                   "this name");
  // optionalStepReporter traces these outcomes by the numbers 0, 1 and 2 in this order, so a
  // change to the set has to be made there as well.
  r.describe_field(OptionalStep::kTypeName, "success", "the outcome: Skipped, Correct or Wrong");

  r.describe_type(LanguageTexts::kTypeName,
                  "The scene's text objects per language; the session language's are shown, the others hidden.");
  r.describe_field(LanguageTexts::kTypeName, "text_cze", "text nodes in Czech");
  r.describe_field(LanguageTexts::kTypeName, "text_eng", "text nodes in English");
  r.describe_field(LanguageTexts::kTypeName, "text_de", "text nodes in German");
  r.describe_field(LanguageTexts::kTypeName, "text_ua", "text nodes in Ukrainian");

  // An entry runs in a fixed order: its instruction plays, colliders and Highlights come on while
  // renderers go off, the flags are set one by one, DelayToNext passes, and entryEvent fires
  // before the next entry.
  r.describe_type(Progress::kTypeName,
                  "One entry of the linear scenario: complete once every flag in bools is set (True).");
  r.describe_field(Progress::kTypeName, "name", "a label for the author (not read)");
  r.describe_field(Progress::kTypeName, "DelayToNext", "seconds from completion to entryEvent and the next entry")
      .minimum = 0;
  // The flag belongs to the entry just finished: set on the second entry, the sound is heard
  // before the third entry's instruction.
  r.describe_field(Progress::kTypeName, "playSuccess", "play the success sound before the next entry's instruction");
  r.describe_field(Progress::kTypeName, "clipCZE", "the instruction in Czech");
  r.describe_field(Progress::kTypeName, "clipENG", "the instruction in English");
  r.describe_field(Progress::kTypeName, "clipDE", "the instruction in German");
  r.describe_field(Progress::kTypeName, "clipUA", "the instruction in Ukrainian");
  r.describe_field(Progress::kTypeName, "colliders",
                   "colliders on only while the trainee may act on this entry; empty slots allowed");
  r.describe_field(Progress::kTypeName, "Highlights",
                   "nodes shown only while the trainee may act on this entry; empty slots allowed");
  // These work the opposite way to colliders and Highlights: they vanish when the acting phase
  // begins, and ZapnoutRenderers can show them again.
  r.describe_field(Progress::kTypeName, "renderers",
                   "renderers hidden once the trainee may act on this entry; empty slots allowed");
  // With three flags, True(2) and True(0) leave the entry open and True(1) completes it; the order
  // of the calls does not matter.
  r.describe_field(Progress::kTypeName, "bools",
                   "completion flags, set by True(k); the entry completes when all are true");
  r.describe_field(Progress::kTypeName, "entryEvent", "callbacks fired when the entry completes, after DelayToNext");

  // Two flags give the three states: neither set is closed, active is open, and locked is void,
  // which EnableStep cannot reopen.
  r.describe_type(GatedStep::kTypeName,
                  "A gate in front of a runner step: closed, open (its action completes the step) or void for good.");
  r.describe_field(GatedStep::kTypeName, "locked",
                   "void for good: EnableStep leaves it closed (an author may preset it)");
  r.describe_field(GatedStep::kTypeName, "active", "open: TriggerStep completes the step (an author may preset it)");
  r.describe_field(GatedStep::kTypeName, "name", "the runner step completed through this gate (StepComplete)");
}

}  // namespace

// The data types come first, then the components that hold them. Component names are literals here
// because their headers are not among the includes above, so each must match the class's kTypeName
// exactly, down to the lower-case first letter of optionalStepReporter.
void describe_scenario_components(host::Registry& r) {
  describe_records(r);

  const char* pmt = "ProgressManagerTesting";
  r.describe_type(
      pmt,
      "The element/step scenario runner, on the node \"Progress_Manager\": plays the start clip, makes each "
      "element of mainKroky current in turn, then plays the final clip and sends the session's report.");
  r.describe_field(pmt, "progressOld",
                   "a linear runner (ProgressManager) whose authored data PresunProgressu takes over");
  r.describe_field(pmt, "audioSource", "plays the start and the final clip").required = true;
  r.describe_field(pmt, "mainKroky", "\"main steps\": the scenario's elements (Prvek), in order");
  r.describe_field(pmt, "firstRecenter", "the recenter component of the start position (znovuRecenter)");
  r.describe_field(pmt, "teleports", "the teleport stations, in visiting order (znovuRecenterNoRot)");
  // One table serves both runners. The suffix completes a field name and must match the member's
  // spelling, while the language goes into the text; each row yields three fields for this runner
  // and two for the linear one.
  const struct {
    const char* suffix;
    const char* language;
  } languages[] = {{"CZE", "Czech"}, {"DE", "German"}, {"ENG", "English"}, {"UA", "Ukrainian"}};
  // The Czech row gives finalClipCZE, startClipCZE and EqualizerCZE. One side of each + has to be
  // a std::string, since two C strings cannot be added.
  for (const auto& l : languages) {
    r.describe_field(pmt, std::string("finalClip") + l.suffix,
                     std::string("final clip when the session language is ") + l.language);
    r.describe_field(pmt, std::string("startClip") + l.suffix,
                     std::string("start clip when the session language is ") + l.language);
    r.describe_field(pmt, std::string("Equalizer") + l.suffix,
                     std::string(l.language) + " clip taken over by PresunProgressu; not played by this runner");
  }
  // The REST client is picked up once, at start, so GM has to be filled in the scene and not by a
  // later callback.
  r.describe_field(pmt, "GM", "the platform-setup node; its RestCommunication, taken at start, sends the reports")
      .required = true;
  r.describe_field(pmt, "texts", "text objects per language (not read by this runner)");
  r.describe_field(pmt, "productionBuild", "quit the application when the launch record is missing");
  // Interim reports do not pile up in the record list: ReplaceSceneRecord lets a later record of
  // the scene take the place of the earlier one.
  r.describe_field(pmt, "controllingEnd", "a loss of focus sends the current score as an interim report");
  r.describe_field(pmt, "mistakesManager",
                   "the scene's mistake counter: hears every avoided mistake and adds the scene's record to "
                   "each report")
      .required = true;
  r.describe_field(pmt, "optionalSteps", "the optional steps and their current outcomes (EvaluateOptionalStep)");
  r.describe_field(pmt, "minigameManager", "owner of the minigame sequence whose mistake records the report carries")
      .required = true;
  r.describe_field(pmt, "FingerColliders", "fingertip colliders of both hands, switched off and on by OffOnFingerCol");
  // One call can finish several steps: two steps of the same name with delays 0 and 3 complete 3 s
  // apart. Once both are correct, a further call with that name finds nothing left to complete.
  r.describe_op(pmt, "StepComplete",
                "completes the not yet correct step(s) of that name of the current element, each after its "
                "DelayToNext; ignored while blocked")
      .names = "step";
  // Three elements take four calls: the first makes the first element current, the next two each
  // evaluate one and move on, and the fourth evaluates the last and leads to EndApp.
  r.describe_op(pmt, "LoadNextPrvek",
                "evaluates the current element and makes the next one current (the first at the first call); "
                "after the last one EndApp");
  r.describe_op(pmt, "EndApp", "plays the final clip; ApplicationEnd follows 5 s later");
  r.describe_op(pmt, "ToggleIsBlocked", "blocks or unblocks step completions");
  r.describe_op(pmt, "PresunProgressu",
                "\"transfer of progress\": takes over the placement, fingers, audio, clips and settings of "
                "progressOld; its entries become steps");
  // Calling this directly skips the final clip and the 5 s wait that EndApp puts in front of it.
  r.describe_op(pmt, "ApplicationEnd",
                "ends the session now: fills the score record, posts the final report and the finished notice");
  r.describe_op(pmt, "DelayedStartBrindle",
                "picks the start and final clips of the session language and plays the start clip");
  // Kept out of the shared helper because the runners differ: this one ignores teleportIndex. The
  // next two differ as well: TeleportDone completes a named step here but sets a flag in the
  // linear runner, and isBlocked is obeyed here but not read there.
  r.describe_op(pmt, "znovuRecenter", "\"recenter again\" with rotation, always on firstRecenter");
  r.describe_op(pmt, "TeleportDone", "a teleport has finished: StepComplete(\"Teleport\")");
  r.describe_op(pmt, "isBlocked",
                "sets whether step completions are ignored (the minigame runner blocks at a time-out)");
  describe_progress_interface(r, pmt);

  const char* pm = "ProgressManager";
  r.describe_type(
      pm,
      "The linear scenario runner, on the node \"Progress_Manager\": plays each entry's instruction, lets the "
      "trainee act until the entry's flags are all set, then goes on; after the last entry the closing clip "
      "plays and the final report is sent. A time limit of 600 s (900 s for a 15-minute session) sends it too.");
  r.describe_field(pm, "audioGO", "node whose AudioSource plays every clip of the runner").required = true;
  r.describe_field(pm, "successSound", "played before the next entry's instruction after an entry with playSuccess");
  r.describe_field(pm, "FingerColliders",
                   "the trainee's fingertip colliders, off while an instruction plays; every slot filled");
  r.describe_field(pm, "firstRecenter", "the recenter component of the start position");
  r.describe_field(pm, "teleports", "the teleport stations, in visiting order");
  // A scene stored with 2 begins at its third entry and skips the first two, as nothing sets the
  // index back at start.
  r.describe_field(pm, "index", "the current entry; stored with the scene (normally 0), not reset at start").minimum =
      0;
  r.describe_field(pm, "texts",
                   "text objects per language: the session language's are shown at start, the others hidden");
  r.describe_field(pm, "progress", "the scenario's entries, in order");
  // There is no startClip in this pass: the linear runner opens with the first entry's own
  // instruction.
  for (const auto& l : languages)
    r.describe_field(pm, std::string("finalClip") + l.suffix,
                     std::string("closing clip when the session language is ") + l.language);
  r.describe_field(pm, "endEvent", "callbacks fired when the closing clip starts");
  // Not marked required, unlike in the element/step runner, which gets its REST client through GM;
  // here RestComun fills that role.
  r.describe_field(pm, "GM",
                   "the platform-setup node; not used by this runner (the element/step runner takes it over)");
  r.describe_field(pm, "RestComun", "the REST client that posts the reports").required = true;
  // Spelled without the s of the other runner's mistakesManager, and optional here where that one
  // is required.
  r.describe_field(pm, "mistakeManager",
                   "the scene's mistake counter, which adds the scene's record to each report (optional)");
  // Counting goes on from the stored value, so a scene saved with 100 has 500 s left of a 600 s
  // limit.
  r.describe_field(pm, "AppTime",
                   "run time counted so far, seconds; stored with the scene (normally 0), not reset at start")
      .minimum = 0;
  for (const auto& l : languages)
    r.describe_field(
        pm, std::string("Equalizer") + l.suffix,
        std::string(l.language) + " clip, not used by this runner (the element/step runner takes it over)");
  r.describe_field(pm, "productionBuild", "quit the application when the launch record cannot be read");
  r.describe_field(pm, "minigameManager",
                   "the minigame runner whose sequence's mistake records the report carries (optional)");
  // Once the time limit has cleared this, a later loss of focus sends no interim report after the
  // final one.
  r.describe_field(pm, "controllingEnd", "a loss of focus posts an interim report; cleared by the time limit");
  // The flag number applies to the current entry only: after the runner moves on, the same True(0)
  // sets a flag of the next entry.
  r.describe_op(pm, "True", "sets completion flag k of the current entry; the entry completes once every flag is set")
      .names = "flag";
  r.describe_op(pm, "ZapnoutRenderers", "\"switch on the renderers\": shows the current entry's renderers again");
  // Both the last entry and the time limit can end the session; whichever comes first posts, and
  // the other then sends nothing.
  r.describe_op(pm, "ApplicationEnd",
                "the final report and the finished notice (only the first end of a session posts)");
  r.describe_op(pm, "DelayedStartBrindle", "sets the language code from the launch record");
  r.describe_op(pm, "znovuRecenter",
                "\"recenter again\" with rotation: on firstRecenter while teleportIndex < 1, else on station "
                "teleportIndex - 1");
  r.describe_op(pm, "TeleportDone", "a teleport has finished: True(0)");
  r.describe_op(pm, "isBlocked", "sets the blocked flag of the progress interface; this runner does not read it");
  describe_progress_interface(r, pm);

  const char* gsm = "GatedStepManager";
  r.describe_type(gsm, "Gates in front of runner steps, at most one open at a time; hooks pass the gate's index.");
  r.describe_field(gsm, "steps", "the gates, by index");
  r.describe_field(gsm, "progressManagerTesting", "the runner whose steps the gates complete").required = true;
  // With gate 0 open, EnableStep(1) voids gate 0 for good. Calling ClearStep first merely closes
  // gate 0, so it can be opened again later.
  r.describe_op(gsm, "EnableStep",
                "opens the gate of that index unless it is void and closes every other one, voiding an open one")
      .names = "gate";
  // Acting too early is final: TriggerStep(2) on a closed gate 2 voids it, and a later
  // EnableStep(2) leaves it closed.
  r.describe_op(gsm, "TriggerStep",
                "the gate's action happened: completes its step while it is open, voids it while closed")
      .names = "gate";
  r.describe_op(gsm, "ClearStep", "closes every gate; void gates stay void");

  // This type and the next two carry the trigger_volume mark because they act on entries into
  // their own node's volume.
  r.describe_type("GatedStepEventScript",
                  "Anything entering the node's trigger volume fires eventik, whatever its tag.")
      .trigger_volume = true;
  r.describe_field("GatedStepEventScript", "eventik",
                   "\"event\": callbacks of every entry, typically a gate of a GatedStepManager");

  r.describe_type("StepController", "Anything entering the node's trigger volume fires eventik, whatever its tag.")
      .trigger_volume = true;
  r.describe_field("StepController", "eventik",
                   "\"event\": callbacks of every entry, typically the runner's StepComplete");

  const char* osr = "optionalStepReporter";
  r.describe_type(osr,
                  "Reports the outcome of an optional step to the runner whenever a collider tagged handTag enters the "
                  "node's trigger volume.")
      .trigger_volume = true;
  // A misspelt tag raises no error: entries that do not match are simply ignored.
  r.describe_field(osr, "handTag", "tag of the colliders that count (exact), typically the hands'");
  // Required because a matching entry goes straight through this reference to
  // EvaluateOptionalStep.
  r.describe_field(osr, "gm", "the element/step runner that records the outcome").required = true;
  // One reporter sends one fixed outcome, so an action that can end Correct or Wrong needs two of
  // them, with the same step name and different success values.
  r.describe_field(osr, "step", "the optional step's name and the outcome this volume reports");
}

}  // namespace rehabvr
