// What `rehabvr check` says about the scenario components' authored data: the
// references they cannot work without, and lists and indices they could not use.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/component_world.hpp"

namespace rehabvr::scenario {
namespace {

using test_support::configuration_findings;

// A runner's surroundings, every part of them complete: the platform node, a bare
// node, the mistake counter and the minigame runner. `runner` goes on the node
// "Progress_Manager", beside an audio source. `extra` adds nodes (each followed by a comma).
std::string scene_with(const std::string& runner, const std::string& extra = "") {
  // Doubled braces come out as single literal ones, which leaves two placeholders: the first,
  // right after the opening bracket, takes `extra`, the second takes `runner`. An empty `extra`
  // leaves the array starting at Platform; a non-empty one needs its trailing comma or the JSON
  // does not parse. `runner` must be one whole component object, since it follows the comma after
  // the AudioSource. Braces inside the two arguments are not read as placeholders.
  return fmt::format(R"([{}
      {{"name": "Platform", "components": [{{"type": "RestCommunication"}}, {{"type": "GameManager"}}]}},
      {{"name": "Bare"}},
      {{"name": "Mistakes", "components": [
        {{"type": "MistakesManager", "minigameMan": {{"node": "Minigames", "component": "MinigameManager"}}}}]}},
      {{"name": "Minigames", "components": [
        {{"type": "MinigameManager", "minigames": {{}}, "mistakesManager": {{"node": "Mistakes", "component": "MistakesManager"}}}}]}},
      {{"name": "Progress_Manager", "components": [{{"type": "AudioSource"}}, {}]}}])",
                     extra, runner);
}

// A runner with everything it needs, with `changes` written over it.
std::string testing_runner(const char* changes = "{}") {
  auto c = nlohmann::json::parse(R"({"type": "ProgressManagerTesting", "GM": "Platform",
      "audioSource": {"node": "Progress_Manager", "component": "AudioSource"},
      "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"},
      "minigameManager": {"node": "Minigames", "component": "MinigameManager"}, "mainKroky": [{"name": "a"}]})");
  // The update replaces top-level keys whole and adds new ones: `{"GM": "Bare"}` swaps that one
  // reference and keeps the other three. Malformed `changes` make the parse throw, so the test
  // fails instead of running on the unchanged record.
  c.update(nlohmann::json::parse(changes));
  return c.dump();
}
// The counterpart for ProgressManager: both references set and one entry with one completion flag,
// which is enough for no findings.
std::string linear_runner(const char* changes = "{}") {
  auto c = nlohmann::json::parse(R"({"type": "ProgressManager", "audioGO": "Progress_Manager",
      "RestComun": {"node": "Platform", "component": "RestCommunication"}, "progress": [{"bools": [false]}]})");
  // A `progress` in `changes` replaces the whole list, not single entries, so a case that passes
  // one has to repeat `bools` for each entry or it also gets the warning about missing completion
  // flags.
  c.update(nlohmann::json::parse(changes));
  return c.dump();
}

// Each case puts one component into the otherwise complete scene and compares the full list of
// findings, so an extra, missing or reordered finding fails it. A finding reads as severity (E or
// W), node, component in parentheses, field path, then message.
TEST(ScenarioChecks, NameWhatARunnerOrAGateCannotWorkWithout) {
  struct Case {
    std::string component;
    std::vector<std::string> findings;
  };
  // The prefixes end in the dot before the field path and carry severity E. Warnings, and the
  // finding about a component as a whole, are therefore spelled out in the table.
  const std::string pmt = "E Progress_Manager (ProgressManagerTesting).";
  const std::string pm = "E Progress_Manager (ProgressManager).";
  // Findings do not follow the order of the authored keys: `teleports[0]` comes before
  // `FingerColliders[0]` though written after it. `index` 1 is accepted where `progress` has two
  // entries, but with the default single entry only 0 is valid, so the same value is an error
  // there.
  const Case cases[] = {
      {testing_runner(), {}},
      {R"({"type": "ProgressManagerTesting", "mainKroky": [{"name": "a"}]})",
       {pmt + "audioSource: required reference is not set", pmt + "GM: required reference is not set",
        pmt + "mistakesManager: required reference is not set",
        pmt + "minigameManager: required reference is not set"}},
      {testing_runner(R"({"GM": "Bare", "FingerColliders": [null], "teleports": [null]})"),
       {pmt + "GM: the node Bare has no RestCommunication to send the reports through",
        pmt + "teleports[0]: required reference is not set",
        pmt + "FingerColliders[0]: required reference is not set"}},
      {linear_runner(), {}},
      {R"({"type": "ProgressManager"})",
       {pm + "audioGO: required reference is not set", pm + "RestComun: required reference is not set",
        pm + "progress: needs at least one entry"}},
      {linear_runner(R"({"audioGO": "Bare", "index": 1, "progress": [{"bools": [false]}, {"bools": []}],
                         "FingerColliders": [null], "texts": {"text_de": ["Bare", null]}})"),
       {pm + "audioGO: the node Bare has no AudioSource to play the clips on",
        "W Progress_Manager (ProgressManager).progress[1].bools: no completion flags: the entry can never complete",
        pm + "FingerColliders[0]: required reference is not set",
        pm + "texts.text_de[1]: required reference is not set"}},
      {linear_runner(R"({"index": 1})"), {pm + "index: index 1 is out of range (the list has 1 entries)"}},
      {R"({"type": "GatedStepManager"})",
       {"E Progress_Manager (GatedStepManager).progressManagerTesting: required reference is not set",
        "W Progress_Manager (GatedStepManager).steps: the list is empty"}},
      {R"({"type": "optionalStepReporter", "handTag": "Hand"})",
       {"E Progress_Manager (optionalStepReporter).gm: required reference is not set",
        "W Progress_Manager (optionalStepReporter): the node has no Collider, so the volume hears no entries (add one "
        "with \"isTrigger\": true)"}},
  };
  // The component's JSON is printed on failure because it is what tells the cases apart; the loop
  // goes on to the remaining ones.
  for (const Case& c : cases) EXPECT_EQ(configuration_findings(scene_with(c.component)), c.findings) << c.component;
}

TEST(ScenarioChecks, WarnAboutWhatTheLinearRunnerLeavesOnOrSwitchesOffUnasked) {
  // Entry 0 is the first one run (index 0): the runner switches its colliders off and
  // hides its highlights at start; later entries' are switched only when they begin.
  const std::string nodes = R"(
      {"name": "On", "components": [{"type": "Collider", "isTrigger": true}]},
      {"name": "Off", "components": [{"type": "Collider", "isTrigger": true, "enabled": false}]},
      {"name": "Shown"},
      {"name": "Hidden", "active": false},
      {"name": "Mesh", "components": [{"type": "MeshRenderer"}, {"type": "LineRenderer"}, {"type": "TextLabel"}]},)";
  const std::string w = "W Progress_Manager (ProgressManager).";
  struct Case {
    const char* changes;
    std::vector<std::string> findings;
  };
  // Null entries in `colliders`, `Highlights` and `renderers` bring no finding, unlike those in
  // `FingerColliders`. With `playSuccess` on both entries and no `successSound`, only entry 0, the
  // one with another entry after it, is reported. Of the four `renderers`, the mesh and line
  // renderers pass and index 2, the label, is named.
  const Case cases[] = {
      // Authored as the runner needs them: nothing to say.
      {R"({"progress": [{"bools": [false], "colliders": [{"node": "On", "component": "Collider"}], "Highlights": ["Shown"]},
                        {"bools": [false], "colliders": [{"node": "Off", "component": "Collider"}, null],
                         "Highlights": ["Hidden", null]}]})",
       {}},
      {R"({"progress": [{"bools": [false]},
                        {"bools": [false], "colliders": [{"node": "On", "component": "Collider"}], "Highlights": ["Shown"]}]})",
       {w + "progress[1].colliders[0]: On (Collider) is on from the start: the trainee can act on entry 1 before it "
            "begins (author it \"enabled\": false)",
        w + "progress[1].Highlights[0]: Shown is shown from the start, before entry 1 begins (author it \"active\": "
            "false)"}},
      // A stored index: the entries before it are never run, the one at it is switched at start.
      {R"({"index": 1, "progress": [{"bools": [false], "colliders": [{"node": "On", "component": "Collider"}]},
                                    {"bools": [false], "Highlights": ["Shown"]}]})",
       {}},
      {R"({"progress": [{"bools": [false], "playSuccess": true}, {"bools": [false], "playSuccess": true}]})",
       {w + "progress[0].playSuccess: the runner has no successSound: nothing is heard, the next instruction only "
            "comes 0.1 s later"}},
      {R"({"successSound": {"name": "ok", "length": 0.5},
           "progress": [{"bools": [false], "playSuccess": true}, {"bools": [false]}]})",
       {}},
      {R"({"progress": [{"bools": [false], "renderers": [{"node": "Mesh", "component": "MeshRenderer"},
           {"node": "Mesh", "component": "LineRenderer"}, {"node": "Mesh", "component": "TextLabel"}, null]}]})",
       {w + "progress[0].renderers[2]: Mesh (TextLabel) is not a renderer: when the entry begins it is switched off "
            "(and ZapnoutRenderers switches it on)"}},
  };
  // All five extra nodes are in every scene, so the cases also show that a collider left on or a
  // visible node counts only when an entry of the runner lists it.
  for (const Case& c : cases)
    EXPECT_EQ(configuration_findings(scene_with(linear_runner(c.changes), nodes)), c.findings) << c.changes;
}

}  // namespace
}  // namespace rehabvr::scenario
