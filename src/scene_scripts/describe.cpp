// What the small scene scripts' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Descriptions are attached by string: the type name, then the field or operation name. These
// strings repeat a class's kTypeName and the names passed to its bind(), for example
// "DecisionTree" and "Nodes", so a rename there has to be repeated here. Some calls also set a
// property on the returned description, such as required, minimum, names or trigger_volume.
void describe_scene_scripts_components(host::Registry& r) {
  r.describe_type(
      "BoolsForTesting",
      "A checklist: counts distinct completed items; completedEvent fires once, on the completion that makes "
      "every entry of bools true.");
  r.describe_field(
      "BoolsForTesting", "bools",
      "one entry per item, all false (an entry that starts true is never counted, so the list never completes)");
  r.describe_field("BoolsForTesting", "completedEvent", "callbacks fired when the last item is completed");
  r.describe_op("BoolsForTesting", "boolComplete", "marks the item of that index complete (again: nothing)").names =
      "item";

  const char* bc = "BoundaryController";
  r.describe_type(bc,
                  "The play-area boundary: while the trainee's head is inside one of its BoundaryTrigger volumes the "
                  "boundary surfaces are lit and the warning in the session language plays; outside every volume they "
                  "go dark and the warning stops.");
  r.describe_field(bc, "enClip", "warning clip, session language English");
  r.describe_field(bc, "deClip", "warning clip, session language German");
  r.describe_field(bc, "csClip", "warning clip, session language Czech");
  r.describe_field(bc, "uaClip", "warning clip, session language Ukrainian");
  r.describe_field(bc, "source", "audio source that plays the warning").required = true;
  // Volumes may overlap, so the slots limit how many can be counted together: a head standing in
  // two volumes at once takes two slots, and leaving one of them still keeps one set.
  r.describe_field(
      bc, "boundaryBools",
      "one slot per volume the head may be in at once, all false (AddTrigger sets one, RemoveTrigger clears one)");
  r.describe_field(bc, "boundaries", "the boundary surfaces, each a node with a MeshRenderer whose alpha is set");
  r.describe_field(bc, "clip",
                   "warning clip used when none of the four is for the session language (replaced at start)");
  r.describe_op(bc, "AddTrigger", "counts one more volume the head is in");
  r.describe_op(bc, "RemoveTrigger", "counts one volume fewer");

  // trigger_volume marks the type as one that works through a trigger Collider: its behaviour
  // hangs on the enter and exit callbacks, not on an operation that a hook could call.
  r.describe_type(
       "BoundaryTrigger",
       "A boundary volume (a trigger Collider): the head (a collider tagged \"Head\") entering it counts one "
       "volume more at the BoundaryController on the node two levels up, leaving it one fewer.")
      .trigger_volume = true;

  r.describe_type(
      "DecisionTree",
      "A yes/no decision graph: loads Nodes[0] at start; every answer marks the active node passed and loads "
      "the node the answer leads to. One tree per process; it survives scene changes.");
  r.describe_field("DecisionTree", "Nodes",
                   "the questions by index; an entry may be null (an answer leading to it logs \"wrong node name\")");
  // The names value ties the index argument to the kind "decision node", which
  // DecisionTree::defined_names fills with one name per entry: "node 0", "node 1" and so on. The
  // two strings must stay identical. EvaluateAnswer takes a yes or no and so has no such kind.
  r.describe_op("DecisionTree", "LoadNode", "makes the node of that index active and fires its nodeEvent").names =
      "decision node";
  r.describe_op("DecisionTree", "EvaluateAnswer",
                "answers the active node: true leads to followingIfTrue, false to followingIfFalse");

  r.describe_type("Node", "One question of a DecisionTree.");
  r.describe_field("Node", "name", "name of the question, for the author and the trace");
  // The minimum covers the lower bound alone, because the upper one depends on the length of the
  // list. DecisionTree::check passes both indices on with that length: in a list of four entries,
  // 0 to 3 are the valid targets.
  r.describe_field("Node", "followingIfTrue", "index in Nodes of the question after a yes").minimum = 0;
  r.describe_field("Node", "followingIfFalse", "index in Nodes of the question after a no").minimum = 0;
  r.describe_field("Node", "nodeEvent", "callbacks fired when the question becomes active");
  // DecisionTree sets this to true on an answer and does not clear it when the node is loaded
  // again, so in a graph with a loop it means answered at least once.
  r.describe_field("Node", "passed", "the question has been answered (set at run time)");

  r.describe_type("GameManagerMama",
                  "\"Game manager, mum\": shows a confirmation text once, hides it, and quits the application.");
  r.describe_field("GameManagerMama", "HelpTestObject", "kept for the author; not used");
  r.describe_field("GameManagerMama", "HandManager", "kept for the author; not used");
  // Required because both TextEnable and TextDisable go straight to this node without testing that
  // it is set; the two fields above are read by no operation and stay optional.
  r.describe_field("GameManagerMama", "ConfirmText", "the node of the confirmation text").required = true;
  r.describe_op("GameManagerMama", "TextEnable", "shows ConfirmText, the first time only");
  r.describe_op("GameManagerMama", "TextDisable", "hides ConfirmText");
  r.describe_op("GameManagerMama", "AppEnding", "quits the application");

  r.describe_type("HMIDisplayChanger",
                  "Steps a display through a list of pictures: the node's MeshRenderer shows displayTextures[step] as "
                  "its main texture and its emission map.");
  r.describe_field("HMIDisplayChanger", "displayTextures", "the pictures, in order; the first is shown at start");
  r.describe_op("HMIDisplayChanger", "nextDisplay", "shows the next picture (past the last one: an authoring error)");

  r.describe_type("VariableText", "Shows a text handed over by a hook in the node's TextLabel, on the next frame.");
  // The operation carries the name of the field it writes, though the method bound to it is
  // setChangeText. A second text before the next update overwrites the first, and one handed over
  // before the component's start is dropped with a warning.
  r.describe_op("VariableText", "changeText", "the text to show (of several in one frame, the last)");

  r.describe_type("reproduktory", "\"Loudspeakers\": a marker on the loudspeaker nodes; no data, no behaviour.");
}

}  // namespace rehabvr
