// Components checking their own authored data after loading, errors that name the
// field or the hook behind them, and the runner's printed log collapsing repeats.
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/config_check.hpp"
#include "host/runner/printed_log.hpp"
#include "host/runner/scene_check.hpp"
#include "host/runner/session_runner.hpp"
#include "host/scene_file.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Needs its target, at least one step, a valid current step and a child "Handle".
class Picky : public Component {
 public:
  static constexpr const char* kTypeName = "Picky";
  static void bind(Binder<Picky>& b) {
    b.field("target", &Picky::target)
        .field("steps", &Picky::steps)
        .field("current", &Picky::current)
        .field("onPoke", &Picky::onPoke)
        .op("Poke", &Picky::Poke);
  }
  // The findings come out in the order of these calls, and the tests compare them in that order,
  // so moving a line here changes the expected lists. A missing reference, a bad index and a
  // missing child count as errors, while an empty list is a warning.
  void check(ConfigCheck& c) const {
    c.require(target, "target");
    c.not_empty(steps, "steps");
    // The index is valid from 0 to size - 1, so the default 0 is itself out of range when steps is
    // empty. Such a component gets two findings: the warning for the list, then the error for the
    // index.
    c.index(current, steps.size(), "current");
    // A missing child belongs to the node and not to a field, so this finding reads "P (Picky):
    // ..." with no field name after the component.
    c.child(node(), "Handle", "");
  }
  // Uses target without testing it first. A Picky loaded without a target therefore logs a
  // scene-authoring error in each frame, which the AuthoringErrors test and the last PrintedLog
  // test rely on.
  void update() override { target->set_active(true); }
  // Fires the hook so that a failure in the called operation happens inside a hook call, and the
  // message can name both places.
  void Poke() { onPoke.invoke(); }
  Ref<SceneNode> target;
  List<std::string> steps;
  int current = 0;
  EventHook onPoke;
};

// Reaches through a reference that is not set, from a hook callback.
class Reacher : public Component {
 public:
  static constexpr const char* kTypeName = "Reacher";
  static void bind(Binder<Reacher>& b) { b.field("probe", &Reacher::probe).op("Reach", &Reacher::Reach); }
  // With probe unset, following the reference is what fails, before Say is entered. The error
  // therefore names probe and Reach, and nothing is said.
  void Reach() { probe->Say("unreachable"); }
  Ref<testing::Probe> probe;
};

// Records nested two deep: a route of stops, each with its node and optional signs.
struct Sign {
  static constexpr const char* kTypeName = "Sign";
  static void bind(Binder<Sign>& b) { b.field("at", &Sign::at).field("text", &Sign::text); }
  Ref<SceneNode> at;
  std::string text;
};
struct Stop {
  static constexpr const char* kTypeName = "Stop";
  // Holds Sign both as an optional value and as a list, so the checks and the schema have to
  // descend into a record through either form.
  static void bind(Binder<Stop>& b) {
    b.field("node", &Stop::node).field("sign", &Stop::sign).field("signs", &Stop::signs);
  }
  Ref<SceneNode> node;
  // An absent sign is not checked: its required "at" is reported only when the scene gives a sign.
  // In the records test stops[1] has no "sign" and gets no finding for it.
  std::optional<Sign> sign;
  List<Sign> signs;
};
class Route : public Component {
 public:
  static constexpr const char* kTypeName = "Route";
  static void bind(Binder<Route>& b) { b.field("stops", &Route::stops).field("start", &Route::start); }
  List<Stop> stops;
  // The same record as in the list but held directly, so its schema sits under the field itself
  // and not under "items".
  Stop start;
};

// Each test makes its own Fixture, because describe_type and describe_field change the registry; a
// shared one would carry required marks from one test into the next.
struct Fixture {
  Fixture() {
    testing::register_test_components(registry);
    registry.add_component<Picky>();
    registry.add_component<Reacher>();
    // Adding Route also registers Stop and Sign, the records its fields hold, so neither is added
    // by hand.
    registry.add_component<Route>();
  }
  Registry registry;
  testing::TempDir dir;
};

TEST(ConfigCheck, FindingsNameTheComponentAndTheField) {
  // The two strings are JSON fragments pasted into a scene with the single node P: the inside of
  // its component list, and its whole children array.
  struct Case {
    const char* components;
    const char* children;
    std::vector<std::string> lines;  // "E " error, "W " warning
  };
  // The first case leaves out "current", which stays 0 and is valid for a list of one step, so no
  // finding is expected. The last case has no children and an index of -1, which gives two errors
  // but no warning, since steps is filled.
  const Case cases[] = {
      {R"({"type": "Picky", "target": "P/Handle", "steps": ["a"]})", R"([{"name": "Handle"}])", {}},
      {R"({"type": "Picky", "steps": ["a"]})",
       R"([{"name": "Handle"}])",
       {"E P (Picky).target: required reference is not set"}},
      {R"({"type": "Picky", "target": "P", "steps": [], "current": 0})",
       R"([{"name": "Handle"}])",
       {"W P (Picky).steps: the list is empty",
        "E P (Picky).current: index 0 is out of range (the list has 0 entries)"}},
      {R"({"type": "Picky", "target": "P", "steps": ["a", "b"], "current": -1})",
       "[]",
       {"E P (Picky).current: index -1 is out of range (the list has 2 entries)",
        "E P (Picky): the node P has no child named \"Handle\""}},
  };
  for (const Case& c : cases) {
    // A fresh registry, world and folder for each case, so the findings come from this case's node
    // P alone.
    Fixture f;
    World world(&f.registry);
    SceneFiles files(f.registry, f.dir.path().string());
    // In the format string "{{" and "}}" become single JSON braces, while the two "{}" take the
    // fragments of the case.
    const auto errors = files.load_text(
        world,
        fmt::format(R"({{"nodes": [{{"name": "P", "components": [{}], "children": {}}}]}})", c.components, c.children),
        "t.json");
    // Loading has to succeed even for the faulty components: their mistakes are found by
    // check_configuration afterwards, not by the loader.
    ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    std::vector<std::string> got;
    // The text from line() does not tell the severity, so it is put in front here; otherwise a
    // warning turned into an error would go unnoticed.
    for (const auto& finding : check_configuration(world, f.registry))
      got.push_back((finding.error ? "E " : "W ") + finding.line());
    EXPECT_EQ(got, c.lines) << c.components;
  }
}

TEST(ConfigCheck, AMissingRequiredReferenceFailsTheSceneCheckAndAWarningDoesNot) {
  Fixture f;
  // write gives back the path of the file, which is kept because the expected messages begin with
  // it.
  const std::string broken = f.dir.write(
      "broken.json",
      R"({"nodes": [{"name": "A", "children": [{"name": "Handle"}], "components": [{"type": "Picky", "steps": ["x"]}]}]})");
  // Index -1 in an empty list gives an error beside the warning, so this scene counts as broken
  // too. Its warning must land in the separate list and not among the errors.
  const std::string loose = f.dir.write(
      "loose.json",
      R"({"nodes": [{"name": "B", "children": [{"name": "Handle"}], "components": [{"type": "Picky", "target": "B", "steps": [], "current": -1}]}]})");
  f.dir.write(
      "fine.json",
      R"({"nodes": [{"name": "C", "children": [{"name": "Handle"}], "components": [{"type": "Picky", "target": "C", "steps": ["x"]}]}]})");
  // One pass over the folder yields results for the three files. Errors are expected with
  // broken.json before loose.json, and fine.json must add nothing to either list.
  const SceneCheckResult r = check_scenes(f.registry, f.dir.path().string());
  EXPECT_EQ(r.broken, 2u);
  EXPECT_THAT(r.errors, ElementsAre(broken + ": A (Picky).target: required reference is not set",
                                    loose + ": B (Picky).current: index -1 is out of range (the list has 0 entries)"));
  // Warnings carry a "warning: " prefix in front of the path; the errors above have no such
  // prefix.
  EXPECT_THAT(r.warnings, ElementsAre("warning: " + loose + ": B (Picky).steps: the list is empty"));
}

TEST(FieldDescriptions, MarkFieldsRequiredAndFlowIntoTheSchema) {
  Fixture f;
  f.registry.describe_type("Reacher", "Reaches the probe.");
  // describe_field returns a reference to the stored description, so further properties such as
  // required, minimum and maximum are set on the result.
  f.registry.describe_field("Reacher", "probe", "the probe it reaches").required = true;
  // Picky::check already requires target, so the rule now exists twice. The list of findings below
  // holds it once, which shows that the same finding from both sources is not doubled.
  f.registry.describe_field("Picky", "target", "switched on every frame").required = true;  // also in its own check
  auto& current = f.registry.describe_field("Picky", "current", "index into steps");
  current.minimum = 0;
  current.maximum = 9;
  f.registry.describe_op("Picky", "Poke", "fires onPoke");
  // A description for an unknown name throws instead of being kept unused, so a renamed field or
  // operation shows up as soon as its description is registered. Types must be registered before
  // they are described.
  EXPECT_THROW(f.registry.describe_field("Picky", "targte", "typo"), std::logic_error);
  EXPECT_THROW(f.registry.describe_op("Picky", "Pokee", "typo"), std::logic_error);
  EXPECT_THROW(f.registry.describe_type("Pickyy", "typo"), std::logic_error);

  World world(&f.registry);
  SceneFiles files(f.registry, f.dir.path().string());
  // S names the node T for a reference to a Probe, and T carries one, so the reference is set and
  // S must not appear among the findings. R leaves probe out; it has no check of its own, so its
  // finding comes from the description alone.
  ASSERT_TRUE(files
                  .load_text(world, R"({"nodes": [
      {"name": "P", "children": [{"name": "Handle"}], "components": [{"type": "Picky", "steps": ["x"]}]},
      {"name": "R", "components": [{"type": "Reacher"}]},
      {"name": "S", "components": [{"type": "Reacher", "probe": "T"}]},
      {"name": "T", "components": [{"type": "Probe"}]}]})",
                             "t.json")
                  .empty());
  std::vector<std::string> got;
  for (const auto& finding : check_configuration(world, f.registry)) got.push_back(finding.line());
  EXPECT_THAT(got, ElementsAre("P (Picky).target: required reference is not set",
                               "R (Reacher).probe: required reference is not set"));

  const auto schema = f.registry.schema();
  const auto& picky = schema["definitions"]["components"]["Picky"];
  // The "(required)" ending is added when the schema is made; the description was given without
  // it.
  EXPECT_EQ(picky["properties"]["target"]["description"], "switched on every frame (required)");
  EXPECT_EQ(picky["properties"]["current"]["minimum"], 0);
  EXPECT_EQ(picky["properties"]["current"]["maximum"], 9);
  // Picky has no type description here, yet its operations are still listed in the component's
  // description, each with its own text.
  EXPECT_THAT(picky["description"].get<std::string>(), HasSubstr("Poke(): fires onPoke"));
  // An operation without a description appears as its bare name and brackets, after the text of
  // the type.
  EXPECT_EQ(schema["definitions"]["components"]["Reacher"]["description"], "Reaches the probe. Operations: Reach()");
  // Hook fields refer to one shared definition instead of repeating its layout in each component.
  EXPECT_EQ(picky["properties"]["onPoke"]["$ref"], "#/definitions/hook");
}

TEST(FieldDescriptions, RecordsAreDescribedLikeComponentsAndTheirRequiredReferencesAreChecked) {
  Fixture f;
  // Registered with the component that holds them (also nested ones), once.
  ASSERT_NE(f.registry.find("Stop"), nullptr);
  ASSERT_NE(f.registry.find("Sign"), nullptr);
  EXPECT_EQ(f.registry.find("Sign")->kind, TypeInfo::Kind::Record);
  f.registry.describe_type("Stop", "A stop of the route.");
  f.registry.describe_field("Stop", "node", "where the route stops").required = true;
  f.registry.describe_field("Sign", "at", "where the sign stands").required = true;
  f.registry.describe_field("Sign", "text", "what it says");
  EXPECT_THROW(f.registry.describe_field("Sign", "txet", "typo"), std::logic_error);

  World world(&f.registry);
  SceneFiles files(f.registry, f.dir.path().string());
  // Three required references are left out: "at" in the sign of the first stop, and in the second
  // stop its node and the "at" of its second sign. Loading still succeeds, as in the tests above.
  ASSERT_TRUE(files
                  .load_text(world, R"({"nodes": [{"name": "A"}, {"name": "R", "components": [{"type": "Route",
      "start": {"node": "A"},
      "stops": [{"node": "A", "sign": {"text": "no"}}, {"signs": [{"at": "A"}, {"text": "none"}]}]}]}]})",
                             "t.json")
                  .empty());
  std::vector<std::string> got;
  for (const auto& finding : check_configuration(world, f.registry)) got.push_back(finding.line());
  // The path is built from the component down, with list positions counted from 0:
  // stops[1].signs[1].at is the second sign of the second stop. Within a stop the order follows
  // its bound fields, so node comes before signs. The field start has its node and no sign, so it
  // yields nothing.
  EXPECT_THAT(got, ElementsAre("R (Route).stops[0].sign.at: required reference is not set",
                               "R (Route).stops[1].node: required reference is not set",
                               "R (Route).stops[1].signs[1].at: required reference is not set"));

  // The descriptions reach the record's schema wherever a field holds it.
  const auto schema = f.registry.schema();
  const auto& route = schema["definitions"]["components"]["Route"]["properties"];
  // The field start was given no description of its own, so the text of its record type stands in
  // for it.
  EXPECT_EQ(route["start"]["description"], "A stop of the route.");
  EXPECT_EQ(route["start"]["properties"]["node"]["description"], "where the route stops (required)");
  // The way down alternates: a list is entered through "items" and a record through "properties",
  // here stops, then signs, then text.
  EXPECT_EQ(route["stops"]["items"]["properties"]["signs"]["items"]["properties"]["text"]["description"],
            "what it says");
  // A record is described inside the fields that hold it and must not be offered as an asset of
  // its own.
  EXPECT_FALSE(schema["definitions"]["assets"].contains("Stop"));
}

// Nested records: a list of stages, each with a record of its own inside.
struct Limits {
  static constexpr const char* kTypeName = "Limits";
  static void bind(Binder<Limits>& b) { b.field("low", &Limits::low).field("high", &Limits::high); }
  float low = 0, high = 1;
};
struct Stage {
  static constexpr const char* kTypeName = "Stage";
  static void bind(Binder<Stage>& b) { b.field("name", &Stage::name).field("limits", &Stage::limits); }
  std::string name;
  Limits limits;
};
// Reaches Limits by two ways, inside each Stage and directly as fallback, so that one description
// can be checked in both places.
class Staged : public Component {
 public:
  static constexpr const char* kTypeName = "Staged";
  static void bind(Binder<Staged>& b) { b.field("stages", &Staged::stages).field("fallback", &Staged::fallback); }
  List<Stage> stages;
  Limits fallback;
};

TEST(FieldDescriptions, OfARecordShowWhereverTheRecordAppears) {
  Fixture f;
  // Has to come before the describe calls: it registers Staged and with it Stage and Limits, and
  // describing an unregistered type throws, as "Plan" shows below.
  f.registry.add_component<Staged>();
  f.registry.describe_type("Stage", "one stage of the run");
  f.registry.describe_field("Stage", "name", "what the stage is called");
  // Described once on the record, although two places in the schema must show it.
  f.registry.describe_field("Limits", "low", "lowest value, metres").minimum = 0;
  f.registry.describe_field("Staged", "fallback", "limits when no stage applies");
  EXPECT_THROW(f.registry.describe_field("Stage", "nmae", "typo"), std::logic_error);
  EXPECT_THROW(f.registry.describe_type("Plan", "not registered"), std::logic_error);

  const auto schema = f.registry.schema();
  const auto& props = schema["definitions"]["components"]["Staged"]["properties"];
  const auto& stage = props["stages"]["items"];
  EXPECT_EQ(stage["description"], "one stage of the run");
  EXPECT_EQ(stage["properties"]["name"]["description"], "what the stage is called");
  // The same record inside another record and directly as a field: described alike;
  // the field's own description stands above the record's.
  for (const auto* limits : {&stage["properties"]["limits"], &props["fallback"]}) {
    EXPECT_EQ((*limits)["properties"]["low"]["description"], "lowest value, metres");
    EXPECT_EQ((*limits)["properties"]["low"]["minimum"], 0);
    // A field nobody described has no "description" key at all, rather than an empty text.
    EXPECT_FALSE((*limits)["properties"]["high"].contains("description"));
  }
  EXPECT_EQ(props["fallback"]["description"], "limits when no stage applies");
}

TEST(AuthoringErrors, AnUnsetReferenceNamesItsFieldAndAHookFailureNamesTheHook) {
  Fixture f;
  World world(&f.registry);
  SceneFiles files(f.registry, f.dir.path().string());
  // Both references are left out on purpose: target for the failure in a frame update, probe for
  // the failure behind the hook.
  const auto errors = files.load_text(world, R"({"nodes": [
      {"name": "P", "children": [{"name": "Handle"}], "components": [
        {"type": "Picky", "steps": ["x"], "onPoke": [{"target": "R", "component": "Reacher", "operation": "Reach"}]}]},
      {"name": "R", "components": [{"type": "Reacher"}]}]})",
                                      "t.json");
  ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  // One frame is enough to run Picky::update. The failure ends up in the world's log and does not
  // escape from step, so the test can go on.
  world.step();
  EXPECT_TRUE(world.log().contains(LogLevel::Error,
                                   "Scene-authoring error in P (Picky.update): the reference target (a SceneNode) is "
                                   "not set or its target was destroyed"))
      << ::testing::PrintToString(world.log().texts(LogLevel::Error));
  // Runs Poke by name, as a caller outside the code would. It fires onPoke, which calls Reach on
  // R, where the unset probe fails. P has one component, so index 0 is the Picky.
  f.registry.call(*world.find("P")->components()[0], "Poke", {});
  // The message puts the place of the failure first, R and Reach, and the hook that led there
  // last, so an author can find both ends.
  EXPECT_TRUE(
      world.log().contains(LogLevel::Error,
                           "Scene-authoring error in R (Reacher.Reach): the reference probe (a Probe) is not set or "
                           "its target was destroyed (called by the hook P: Picky.onPoke)"))
      << ::testing::PrintToString(world.log().texts(LogLevel::Error));
}

TEST(PrintedLog, CollapsesARunOfIdenticalLinesIntoOneWithItsCount) {
  PrintedLog p;
  std::string out;
  // add returns the text to print now, which may be empty for a repeat or hold a count line as
  // well as the new line, so the pieces are simply joined.
  auto add = [&](LogLevel level, const char* text, double t) { out += p.add(LogLine{level, text, t, 0}); };
  add(LogLevel::Info, "a", 0.0);
  add(LogLevel::Error, "flood", 0.02);
  add(LogLevel::Error, "flood", 0.04);
  add(LogLevel::Error, "flood", 0.06);
  add(LogLevel::Warning, "flood", 0.08);  // another level: another line
  add(LogLevel::Info, "b", 0.1);
  add(LogLevel::Info, "b", 0.12);
  // A run still open at the end has no differing line after it to bring out its count, so flush
  // must print it. The second call shows that the run is then closed.
  out += p.flush();
  out += p.flush();  // nothing left
  // "flood" comes three times as an error: the first is printed at once, the other two are held
  // back and counted, giving "2 more times" with the time of the last, 0.060. The warning with the
  // same text ends that run. A single repeat reads "1 more time".
  EXPECT_EQ(out,
            "[   0.000] info: a\n"
            "[   0.020] error: flood\n"
            "[   0.060] error: (the line above repeated 2 more times, the last at 0.060)\n"
            "[   0.080] warning: flood\n"
            "[   0.100] info: b\n"
            "[   0.120] info: (the line above repeated 1 more time, the last at 0.120)\n");
}

TEST(PrintedLog, TheRunnerPrintsConfigurationFindingsOnceAndCollapsesAPerFrameError) {
  Fixture f;
  f.dir.write(
      "scenes/s.json",
      R"({"nodes": [{"name": "P", "children": [{"name": "Handle"}], "components": [{"type": "Picky", "steps": ["x"]}]}]})");
  RunOptions o;
  o.scene = "s";
  o.scenes_dir = f.dir / "scenes";
  // At 50 frames a second a frame lasts 0.02 s, so running until 1.0 gives 50 steps after the
  // frame at time 0, which makes 51 updates.
  o.fps = 50;
  o.until = 1.0;
  SessionRunner r(f.registry, o);
  std::ostringstream out, err;
  r.set_output(out, err);
  // Neither the configuration finding nor the error in each frame changes the exit code of a run.
  EXPECT_EQ(r.run(), kExitOk) << err.str();
  const std::string flood =
      "Scene-authoring error in P (Picky.update): the reference target (a SceneNode) is not set or its target was "
      "destroyed";
  EXPECT_EQ(r.world().log().count(flood), 51u);  // every frame from 0 to 1 s, all kept in memory
  // The missing reference is an error to check_configuration but is printed as a warning when the
  // session starts. Of the 51 equal log lines one is printed and 50 are counted, and that count
  // appears because the held-back run is printed at the end.
  EXPECT_EQ(out.str(),
            "[   0.000] warning: configuration: P (Picky).target: required reference is not set\n"
            "[   0.000] error: " +
                flood +
                "\n"
                "[   1.000] error: (the line above repeated 50 more times, the last at 1.000)\n");
}

}  // namespace
}  // namespace rehabvr::host::runner
