// What the minigame runner's, the mistake counter's and the minigame sequence's fields
// and operations mean, for scene authors (the schema shows it on hover). Kept apart
// from the bindings.
#include "components.hpp"
#include "host/registry.hpp"
#include "minigames/Minigame.hpp"
#include "minigames/Mistake.hpp"

namespace rehabvr {

// Attaches the hover texts and editing hints by type name and member name. Each member string has
// to equal the one its class binds, so renaming a field or operation means changing it in both
// places. The texts restate rules that the component code carries out; changing a rule there
// leaves the text here untouched.
void describe_minigames_components(host::Registry& r) {
  using minigames::Minigame;
  using minigames::Mistake;
  r.describe_type(Minigame::kTypeName,
                  "One timed task of a minigame sequence, played in a scene drawn at random from its candidates.");
  r.describe_field(Minigame::kTypeName, "realTime", "length of the countdown, seconds").minimum = 0;
  r.describe_field(Minigame::kTypeName, "shownTime",
                   "what the counter shows while the whole realTime remains; the display scales "
                   "linearly, seconds");
  r.describe_field(Minigame::kTypeName, "scenesToLoadNames",
                   "names of the candidate scenes; one is drawn each time the task is loaded");
  // Only the lower bound is a fixed number. The upper one depends on how many parts the sequence
  // has, which a hint on this field alone does not know.
  r.describe_field(Minigame::kTypeName, "onFailedReturnToLevel",
                   "index into parts of the part to go back to when this task is failed")
      .minimum = 0;
  r.describe_field(Minigame::kTypeName, "successClip",
                   "played on the runner's node when this part is finished (optional)");
  r.describe_field(Minigame::kTypeName, "failClip", "played on the runner's node when this task is failed (optional)");

  r.describe_type(Mistake::kTypeName,
                  "A mistake the trainee can make in the scene, avoided by doing the step of the same name.");
  r.describe_field(Mistake::kTypeName, "mistakeName",
                   "name of the step (or optional step) whose correct completion avoids it (exact)");
  // MistakeWasntMissed subtracts one per report and AddToPlatoformClass tests for below zero, so
  // an authored 0 needs one report and a 2 needs three. No minimum is set: a negative value counts
  // as avoided without any report.
  r.describe_field(Mistake::kTypeName, "mistakeMaxCount",
                   "countdown lowered by each report of the name; avoided once below zero, that "
                   "is after mistakeMaxCount + 1 reports");
  r.describe_field(Mistake::kTypeName, "displayName", "what the report lists while the mistake counts as made");

  // A literal, since the header of this type is not included here; it has to equal
  // Minigames::kTypeName. The run-time members firstStart, endScene and mistakePlatform are not
  // bound as fields and so get no description.
  const char* seq = "Minigames";
  r.describe_type(
      seq,
      "A minigame sequence: one asset shared by every scene of the sequence, loaded once; its current part and "
      "the list of mistake records that the report carries persist across scene loads.");
  r.describe_field(seq, "start", "the start task; its realTime is shown when a sequence starts afresh");
  r.describe_field(seq, "parts", "the part tasks, played in index order");
  r.describe_field(seq, "end", "the end task, loaded after the last part");
  r.describe_field(seq, "startPart", "the part currentPart returns to when the application quits").minimum = 0;
  // No upper bound is given because the number of parts is itself a legal value: with three parts,
  // 0 to 2 are parts and 3 is the end task.
  r.describe_field(seq, "currentPart",
                   "the part being played (the number of parts while the end task plays); authored start value")
      .minimum = 0;

  // Has to equal MinigameManager::kTypeName, whose header is not included either.
  const char* mm = "MinigameManager";
  r.describe_type(
      mm,
      "The minigame runner of a scene: shows the countdown and the part counter, blocks the scenario runner "
      "(node \"Progress_Manager\") when the time runs out, records a finished part and loads the next part's "
      "scene, handing the trainee's eye pose to its \"RecenterStart\".");
  // An asset: checked by the runner's own check, the mark shows in the schema.
  r.describe_field(mm, "minigames", "the minigame sequence this scene belongs to").required = true;
  r.describe_field(mm, "counterText", "label that shows the remaining time as MM:SS, scaled to shownTime (optional)");
  // The added one on the right counts the end task: with four parts the first shows 1 of 5 and the
  // end task 5 of 5.
  r.describe_field(mm, "partsText",
                   "label that shows the part counter, currentPart + 1 \"/\" the number of parts + 1 "
                   "(optional)");
  r.describe_field(mm, "effectTime", "StartTimer runs the countdown (otherwise it only loads the time)");
  r.describe_field(mm, "onFail",
                   "callbacks fired once when the countdown runs out, after the scenario runner is blocked");
  // Required, unlike the two labels, because a finished part is recorded through this component.
  // It points back to the runner through minigameMan, so the two have to be set as a pair.
  r.describe_field(mm, "mistakesManager", "the scene's mistake counter, which records each finished part").required =
      true;
  r.describe_op(mm, "StartMinigames", "leaves this scene for a scene of the current part");
  r.describe_op(mm, "StartTimer", "loads the current task's realTime and runs the countdown when effectTime is set");
  // The mark is kept in the runner's onTime until a record is made, so it affects the record only
  // if this comes before NextPart.
  r.describe_op(mm, "StopTime", "stops the countdown and marks the part \"Nestihl\" (not finished in time)");
  r.describe_op(mm, "NextPart",
                "records the finished part and loads the next part's scene, or the end scene after the last");
  r.describe_op(mm, "FailedPartMet",
                "plays the failed task's failClip (if any), then loads a scene of the part its "
                "onFailedReturnToLevel names");

  const char* mist = "MistakesManager";
  r.describe_type(
      mist,
      "The mistake counter of an evaluated scene: hears every step done correctly and turns its state into one "
      "mistake record of the report.");
  // Required because AddToPlatoformClass reaches the record list only through this runner and its
  // sequence.
  r.describe_field(mist, "minigameMan", "the minigame runner whose sequence's list receives the records").required =
      true;
  // The order matters because a record's list of made mistakes is filled by walking this one from
  // front to back.
  r.describe_field(mist, "mistakes", "the mistakes watched in this scene, in report order");
  r.describe_field(mist, "sceneName", "the scene's name in every record");
  // The kind "mistake" is the one under which MistakesManager::defined_names lists its watched
  // names, tying this operation's argument to them. Both strings have to stay the same.
  r.describe_op(mist, "MistakeWasntMissed",
                "\"the mistake was not missed\": lowers the countdown of every mistake of that name")
      .names = "mistake";
  // The given text is stored in the record as it is, without being checked against the two marks.
  r.describe_op(mist, "AddToPlatoformClass",
                "appends a record of the current state to the sequence's list, with the given "
                "\"Stihl\" / \"Nestihl\"");
}

}  // namespace rehabvr
