// Scene files: every field kind read through the registry, references, hooks and
// assets; the exact error for each kind of broken scene; loading scenes by name,
// asynchronously, keeping nodes alive; no crash on any authored data.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/core/core_test_support.hpp"
#include "host/scene_file.hpp"

namespace rehabvr::host::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Lines = std::vector<std::string>;

// A mono WAV file of `frames` samples at `rate` Hz, written with libsndfile.
void write_wav(const fs::path& path, int rate, int frames) {
  // When a file is opened for writing, libsndfile takes rate, channels and format from this
  // struct, so all three are filled in and the rest is zero.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT leaves only this helper, not the test that called it, and is why the helper
  // returns void. With no open file, sf_strerror(nullptr) gives the reason for the failed open.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The sample value does not matter to the tests; they check only the rate and the length, which
  // is frames divided by rate.
  std::vector<short> samples(static_cast<std::size_t>(frames), 1000);
  ASSERT_EQ(sf_write_short(f, samples.data(), frames), frames);
  // Closing completes the header and writes out what is buffered, so the file can be read only
  // after this.
  sf_close(f);
}

// Gives each test a scene directory of its own, removed again afterwards, with helpers to fill it
// and to spell file paths as the loader's messages do.
class SceneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id together with the suite and test names keeps tests that run in parallel out
    // of each other's files. The directory is removed first in case an earlier process with the
    // same id left one behind.
    dir = fs::temp_directory_path() /
          fmt::format("rehabvr-core-{}-{}-{}", getpid(), info->test_suite_name(), info->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "clips");
  }
  // Runs even after a failed ASSERT in the test body, so a failing test leaves no directory
  // behind.
  void TearDown() override { fs::remove_all(dir); }

  // The stream closes at the end of the function, so the text is on disk before a loader reads it.
  // Writing to an existing name replaces the file, which lets a loop reuse "broken.json".
  void write(const std::string& file, const std::string& text) const {
    std::ofstream out(dir / file, std::ios::binary);
    out << text;
  }
  // Takes the scene name without its extension: "broken" becomes the path of broken.json inside
  // the test directory.
  std::string file(const std::string& scene) const { return (dir / (scene + ".json")).string(); }

  fs::path dir;
};

// ---------------------------------------------------------------- broken scenes

// A scene with one root "Root" (holding `components`) and its child "Root/Child" with a Recorder.
std::string scene_with(const std::string& components, const std::string& root_extra = "",
                       const std::string& child_extra = "") {
  // The extra texts go directly behind a finished value, so they must begin with a comma, as in ,
  // "colour": 1. An extra that repeats the child's "components" key takes the place of the default
  // list, because the JSON parser keeps the last of two equal keys.
  return R"({"nodes": [{"name": "Root", "components": [)" + components + "]" + root_extra +
         R"(, "children": [{"name": "Child", "components": [{"type": "Recorder"}])" + child_extra + "}]}]}";
}
// Wraps a single callback, so errors about it are placed at Holder.onFire[0].
std::string hook(const std::string& callback) { return R"({"type": "Holder", "onFire": [)" + callback + "]}"; }

// Each case holds one mistake and must give one error line: the file, the node path, then the
// component and field down to the list index, as in Holder.stages[0].marks[1]. The "known:" lists
// are compared as text too, so adding or reordering fields or operations of the test components
// means updating them here.
TEST_F(SceneFileTest, EachBrokenSceneGivesItsExactError) {
  // A data asset with a misspelt field, used by the case that expects the asset's own file name
  // inside the error path.
  write("bad_seq.json", R"({"type": "Sequence", "cnt": 1})");
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // "{f}" is the scene file, "{d}" the scene directory
  } cases[] = {
      {"unknown component type", scene_with(R"({"type": "Recordr"})"),
       R"({f}: Root: Recordr: unknown component type "Recordr")"},
      {"unknown field", scene_with(R"({"type": "Recorder", "lable": "x"})"),
       R"({f}: Root: Recorder.lable: unknown field "lable" of Recorder (known: label, failIn, enabled))"},
      {"control characters in a key stay on one line", scene_with(R"({"type": "Recorder", "la\u001b[2Jbel\n": 1})"),
       R"({f}: Root: Recorder.la\x1b[2Jbel\n: unknown field "la\x1b[2Jbel\n" of Recorder (known: label, failIn, enabled))"},
      {"control characters in a type name", scene_with(R"({"type": "Rec\r\torder"})"),
       R"({f}: Root: Rec\r\torder: unknown component type "Rec\r\torder")"},
      {"wrong type", scene_with(R"({"type": "Recorder", "label": 5})"),
       "{f}: Root: Recorder.label: expected a text, found a number"},
      {"wrong type in a child node", scene_with("", "", R"(, "components": [{"type": "Recorder", "label": true}])"),
       "{f}: Root/Child: Recorder.label: expected a text, found a bool"},
      {"enabled not a bool", scene_with(R"({"type": "Recorder", "enabled": "yes"})"),
       "{f}: Root: Recorder.enabled: expected true or false, found a text"},
      {"wrong type in a nested record",
       scene_with(R"({"type": "Holder", "stages": [{"name": "a"}, {"seconds": "long"}]})"),
       "{f}: Root: Holder.stages[1].seconds: expected a number, found a text"},
      {"unknown field of a nested record", scene_with(R"({"type": "Holder", "stages": [{"nmae": "a"}]})"),
       R"({f}: Root: Holder.stages[0].nmae: unknown field "nmae" of Stage (known: name, seconds, where, marks, spot, onDone))"},
      {"list element of the wrong type", scene_with(R"({"type": "Holder", "stages": [{"marks": [1, "two"]}]})"),
       "{f}: Root: Holder.stages[0].marks[1]: expected an integer, found a text"},
      {"not a list", scene_with(R"({"type": "Holder", "weights": 3})"),
       "{f}: Root: Holder.weights: expected an array, found a number"},
      {"bad enum text", scene_with(R"({"type": "Holder", "mood": "Angry"})"),
       R"({f}: Root: Holder.mood: expected one of "Calm", "Busy", found "Angry")"},
      {"enum by number", scene_with(R"({"type": "Holder", "mood": 1})"),
       R"({f}: Root: Holder.mood: expected one of "Calm", "Busy", found 1)"},
      {"integer out of range", scene_with(R"({"type": "Holder", "small": 256})"),
       "{f}: Root: Holder.small: the integer 256 is out of range (0 to 255)"},
      {"negative integer out of range", scene_with(R"({"type": "Holder", "small": -1})"),
       "{f}: Root: Holder.small: the integer -1 is out of range (0 to 255)"},
      {"integer beyond 64 bits", scene_with(R"({"type": "Holder", "whole": 18446744073709551615})"),
       "{f}: Root: Holder.whole: the integer 18446744073709551615 is out of range (-2147483648 to 2147483647)"},
      {"integer with a fraction", scene_with(R"({"type": "Holder", "whole": 1.5})"),
       "{f}: Root: Holder.whole: expected an integer, found a number"},
      {"integer far out of range", scene_with(R"({"type": "Holder", "whole": 1e300})"),
       "{f}: Root: Holder.whole: expected an integer, found a number"},
      {"float out of range", scene_with(R"({"type": "Holder", "ratio": -1e300})"),
       "{f}: Root: Holder.ratio: the number -1e+300 is out of range"},
      {"vector of the wrong length", scene_with(R"({"type": "Holder", "offset": [1, 2]})"),
       "{f}: Root: Holder.offset: expected an array of 3 numbers, found an array"},
      {"vector with a text", scene_with(R"({"type": "Holder", "offset": [1, "a", 3]})"),
       R"({f}: Root: Holder.offset: expected an array of 3 numbers, found [1,"a",3])"},
      {"rotation out of range", scene_with(R"({"type": "Holder", "facing": [0, 1e39, 0]})"),
       "{f}: Root: Holder.facing: the number 1e+39 is out of range"},
      {"dangling node reference", scene_with(R"({"type": "Holder", "spot": "Root/Missing"})"),
       R"({f}: Root: Holder.spot: no node at the path "Root/Missing")"},
      {"dangling reference in a record", scene_with(R"({"type": "Holder", "stages": [{"spot": "Nowhere"}]})"),
       R"({f}: Root: Holder.stages[0].spot: no node at the path "Nowhere")"},
      {"reference of the wrong kind", scene_with(R"({"type": "Holder", "spot": 5})"),
       R"({f}: Root: Holder.spot: expected a node path or {"node": path}, found a number)"},
      {"unknown key in a reference", scene_with(R"({"type": "Holder", "spot": {"node": "Root", "comp": "X"}})"),
       R"({f}: Root: Holder.spot: unknown key "comp" in a reference (known: node, component))"},
      {"missing component on the referenced node", scene_with(R"({"type": "Holder", "partner": "Root"})"),
       R"({f}: Root: Holder.partner: the node "Root" has no Recorder component)"},
      {"named component of another type",
       scene_with(R"({"type": "Holder", "partner": {"node": "Root/Child", "component": "Scorer"}})"),
       R"({f}: Root: Holder.partner: the node "Root/Child" has no Scorer component that is a Recorder)"},
      {"unknown operation in a hook",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Pong"})")),
       R"({f}: Root: Holder.onFire[0]: Recorder has no operation "Pong" (known: Ping, Say, Num, Flag, Count, Target, Other, Clip, Fail, enabled, Destroy))"},
      {"unknown node operation in a hook", scene_with(hook(R"({"target": "Root/Child", "operation": "Explode"})")),
       R"({f}: Root: Holder.onFire[0]: a node has no operation "Explode" (known: SetActive, Destroy))"},
      {"wrong hook argument type",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Say", "arg": 5})")),
       "{f}: Root: Holder.onFire[0]: Say takes text as argument, the callback gives a number"},
      {"missing hook argument",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Flag"})")),
       "{f}: Root: Holder.onFire[0]: Flag takes bool as argument, the callback gives none"},
      {"argument for an operation without one",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Ping", "arg": "x"})")),
       "{f}: Root: Holder.onFire[0]: Ping takes no argument, the callback gives a text"},
      {"integer argument with a fraction",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Count", "arg": 1.5})")),
       "{f}: Root: Holder.onFire[0]: Count takes integer as argument, the callback gives a number"},
      {"hook target missing", scene_with(hook(R"({"target": "Nobody", "operation": "Destroy"})")),
       R"({f}: Root: Holder.onFire[0]: the callback's target "Nobody" does not exist)"},
      {"hook argument node missing",
       scene_with(
           hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Target", "arg": {"node": "X"}})")),
       R"({f}: Root: Holder.onFire[0]: the callback's argument "X" does not exist)"},
      {"hook argument component missing",
       scene_with(
           hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Other", "arg": {"node": "Root"}})")),
       R"({f}: Root: Holder.onFire[0]: the node "Root" has no Recorder component)"},
      {"hook component type unknown",
       scene_with(hook(R"({"target": "Root", "component": "Nope", "operation": "Ping"})")),
       R"({f}: Root: Holder.onFire[0]: unknown component type "Nope")"},
      {"hook target without the component",
       scene_with(hook(R"({"target": "Root", "component": "Recorder", "operation": "Ping"})")),
       R"({f}: Root: Holder.onFire[0]: the node "Root" has no Recorder component)"},
      {"unknown key in a callback",
       scene_with(hook(R"({"target": "Root/Child", "component": "Recorder", "operation": "Ping", "args": 1})")),
       R"({f}: Root: Holder.onFire[0]: unknown key "args" in a callback (known: target, component, operation, arg))"},
      {"callback without an operation", scene_with(hook(R"({"target": "Root/Child"})")),
       R"({f}: Root: Holder.onFire[0]: a callback needs "operation": an operation name)"},
      {"hook not a list", scene_with(R"({"type": "Holder", "onFire": {"target": "Root"}})"),
       "{f}: Root: Holder.onFire: expected an array of callbacks, found an object"},
      {"missing asset file", scene_with(R"({"type": "Holder", "clip": "nope.wav"})"),
       "{f}: Root: Holder.clip: the asset file {d}/nope.wav does not exist"},
      {"unknown asset file type", scene_with(R"({"type": "Holder", "clip": "clips"})"),
       "{f}: Root: Holder.clip: the asset file {d}/clips does not exist"},
      {"inline clip without a length", scene_with(R"({"type": "Holder", "clip": {"name": "c"}})"),
       R"({f}: Root: Holder.clip: an inline clip needs "length": a number of seconds >= 0)"},
      {"unknown field of a data asset file", scene_with(R"({"type": "Holder", "sequence": "bad_seq.json"})"),
       R"({f}: Root: Holder.sequence: (bad_seq.json).cnt: unknown field "cnt" of Sequence)"},
      {"unknown node key", scene_with("", R"(, "colour": 1)"),
       R"({f}: Root.colour: unknown key "colour" of a node (known: name, tag, active, position, rotation, scale, keepAcrossScenes, components, children))"},
      {"kept child", scene_with("", "", R"(, "keepAcrossScenes": true)"),
       "{f}: Root/Child.keepAcrossScenes: only a root node can be kept across scene changes"},
      {"bad position", scene_with("", R"(, "position": [0, 0])"),
       "{f}: Root.position: expected an array of 3 numbers, found an array"},
      {"child without a name", R"({"nodes": [{"name": "Root", "children": [{"nme": "x"}]}]})",
       R"({f}: Root.children[0]: a node must be an object with "name": a text)"},
      {"root without a name", R"({"nodes": [{"name": "Root"}, 7]})",
       R"({f}: nodes[1]: a node must be an object with "name": a text)"},
      {"component without a type", scene_with(R"({"label": "x"})"),
       R"({f}: Root: a component must be an object with "type": a component type name)"},
      {"components not a list", R"({"nodes": [{"name": "Root", "components": {}}]})",
       R"({f}: Root.components: "components" must be an array)"},
      {"unknown scene key", R"({"nodes": [], "nodez": 1})",
       R"({f}: unknown key "nodez" of a scene (known: nodes, description))"},
      {"not a scene", "[1, 2]", R"({f}: a scene file must be an object with "nodes": an array of nodes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("broken.json", c.text);
    World w(&test_registry());
    // New file access and a new world for each case keep assets and nodes of one case from
    // reaching the next.
    SceneFiles files(test_registry(), dir.string());
    const auto errors = files.load(w, "broken");
    std::string expected = c.error;
    // The directory is known only at run time, so the table holds two markers that are replaced
    // here wherever they occur. The search restarts from the beginning each time, which ends
    // because the paths put in contain neither marker.
    for (auto [key, value] :
         {std::pair{std::string("{f}"), file("broken")}, std::pair{std::string("{d}"), dir.string()}})
      for (auto at = expected.find(key); at != std::string::npos; at = expected.find(key))
        expected.replace(at, key.size(), value);
    // Comparing the whole list also proves that a single mistake does not set off further errors.
    EXPECT_EQ(errors, (Lines{expected}));
    // Whatever was read is created and runs.
    for (int i = 0; i < 3; ++i) w.step();
    // Fires the hook even when its callback was rejected: a broken callback must not crash later.
    // Some cases have no Holder, hence the null test.
    if (auto* holder = w.find_component<Holder>()) holder->Fire();
  }
}

TEST_F(SceneFileTest, InvalidJsonAndMissingScenes) {
  write("broken.json", R"({"nodes": [)");
  World w(&test_registry());
  SceneFiles files(test_registry(), dir.string());
  auto errors = files.load(w, "broken");
  ASSERT_EQ(errors.size(), 1u);
  // Only the beginning is compared, since the rest is the JSON parser's own message.
  EXPECT_EQ(errors[0].rfind(file("broken") + ": not valid JSON: ", 0), 0u) << errors[0];
  EXPECT_EQ(files.load(w, "absent"),
            (Lines{fmt::format("{}: no such scene file (scene \"absent\" in {})", file("absent"), dir.string())}));
  // A name that leads out of the scene directory is refused as a name, so the message has no file
  // path in front.
  EXPECT_EQ(files.load(w, "../etc"), (Lines{R"("../etc" is not a scene name (a file name without ".json"))"}));
  // load returns its errors as a list, while load_into throws them.
  EXPECT_THROW(files.load_into(w, "broken"), SceneLoadError);
  // check answers only whether the scene file exists. "broken" passes with an empty text although
  // its content is not valid JSON.
  EXPECT_EQ(files.check("absent"), fmt::format("there is no scene \"absent\" (no file {})", file("absent")));
  EXPECT_EQ(files.check("broken"), "");
  write("b.json", "{\"nodes\": []}");
  write("notes.txt", "");
  // The names come back sorted and without their extension: "b" is first although it was written
  // last, and notes.txt and the clips directory are left out.
  EXPECT_EQ(files.scene_names(), (Lines{"b", "broken"}));
}

TEST_F(SceneFileTest, SeveralErrorsAreAllReportedAndTheRestIsCreated) {
  // Two bad fields in one component and a good component after it: reading must go on past each
  // error for both to be reported and for the Scorer to exist.
  write("broken.json", scene_with(R"({"type": "Recorder", "label": 5, "failIn": 7}, {"type": "Scorer", "points": 3})"));
  World w(&test_registry());
  SceneFiles files(test_registry(), dir.string());
  const auto errors = files.load(w, "broken");
  // In the order of the keys (JSON objects are read with their keys sorted).
  EXPECT_EQ(errors, (Lines{file("broken") + ": Root: Recorder.failIn: expected a text, found a number",
                           file("broken") + ": Root: Recorder.label: expected a text, found a number"}));
  ASSERT_NE(w.find_component<Scorer>(), nullptr);
  EXPECT_EQ(w.find_component<Scorer>()->points, 3);
  try {
    files.load_into(w, "broken");
    FAIL() << "no SceneLoadError";
  } catch (const SceneLoadError& e) {
    EXPECT_EQ(e.errors().size(), 2u);
    // The exception carries the same errors in the same order as load returned them; its text
    // joins them with a line break.
    EXPECT_EQ(std::string(e.what()), errors[0] + "\n" + errors[1]);
  }
}

// ---------------------------------------------------------------- a full valid scene

const char* kMainScene = R"({
  "description": "one field of every kind",
  "nodes": [
    {"name": "Root", "tag": "Stage", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
     "components": [
       {"type": "Holder", "whole": -7, "ratio": 0.5, "precise": 0.125, "small": 255, "title": "Ahoj", "flag": true,
        "mood": "Busy", "offset": [1, 2, 3], "tint": [0.25, 0.5, 0.75, 1], "facing": [0, 90, 0], "weights": [1, 2.5],
        "stages": [
          {"name": "first", "seconds": 1.5, "where": [0, 1, 0], "marks": [1, 2, 3], "spot": "Root/Target",
           "onDone": [{"target": "Root/Target", "component": "Recorder", "operation": "Say", "arg": "first done"}]},
          {"name": "second"}
        ],
        "spot": "Root/Target", "partner": "Root/Target",
        "score": {"node": "Root/Target", "component": "Scorer"},
        "clip": "clips/beep.wav", "voice": {"name": "inline voice", "length": 1.25},
        "sequence": "seq.json",
        "onFire": [
          {"target": "Root/Target", "component": "Recorder", "operation": "Ping"},
          {"target": "Root/Target", "component": "Recorder", "operation": "Say", "arg": "hello"},
          {"target": "Root/Target", "component": "Recorder", "operation": "Num", "arg": 2.5},
          {"target": "Root/Target", "component": "Recorder", "operation": "Flag", "arg": false},
          {"target": "Root/Target", "component": "Recorder", "operation": "Count", "arg": 4},
          {"target": "Root/Target", "component": "Recorder", "operation": "Fail"},
          {"target": "Root/Target", "component": "Recorder", "operation": "Target", "arg": {"node": "Root"}},
          {"target": "Root/Target", "component": "Recorder", "operation": "Other", "arg": {"node": "Root/Target"}},
          {"target": "Root/Target", "component": "Recorder", "operation": "Clip", "arg": {"asset": "clips/beep.wav"}},
          {"target": "Root", "component": "Holder", "operation": "Use", "arg": {"asset": "anchored.json"}},
          {"target": "Root/Hidden", "operation": "SetActive", "arg": true},
          {"target": "Root/Target", "component": "Scorer", "operation": "enabled", "arg": false}
        ]}
     ],
     "children": [
       {"name": "Target", "components": [{"type": "Scorer", "points": 5}, {"type": "Recorder", "label": "target"}]},
       {"name": "Hidden", "active": false, "components": [{"type": "Recorder", "label": "hidden"}]}
     ]},
    {"name": "Keeper", "keepAcrossScenes": true, "components": [{"type": "Recorder", "label": "keeper"}]}
  ]
})";

// Names the same seq.json as the main scene, to show that the asset is shared. It has no node
// called Root, so finding none after a change proves that the main scene is gone.
const char* kOtherScene = R"({"nodes": [
  {"name": "Other", "components": [{"type": "Holder", "sequence": "seq.json"}, {"type": "Recorder", "label": "newbie"}]}
]})";

// Adds the sound, the data assets and the two valid scenes to the directory, and a world that can
// load them by name.
class FullScene : public SceneFileTest {
 protected:
  void SetUp() override {
    // The base version must run first, because it creates the directory that the files below are
    // written to.
    SceneFileTest::SetUp();
    write_wav(dir / "clips" / "beep.wav", 22050, 11025);  // 0.5 s
    write("seq.json", R"({"type": "Sequence", "count": 3, "names": ["a", "b"]})");
    // This asset refers to a scene node, which can be resolved only against the scene that uses
    // the asset.
    write("anchored.json", R"({"type": "Sequence", "anchor": "Root/Target"})");
    write("main.json", kMainScene);
    write("other.json", kOtherScene);
    // Built here and not in a member initialiser because the directory path is empty until the
    // base SetUp has run.
    files_ = std::make_unique<SceneFiles>(test_registry(), dir.string());
    // Connects the loader to the world, so load_scene and load_scene_async find scenes in this
    // directory by name.
    files_->install(world);
  }
  World world{&test_registry()};
  std::unique_ptr<SceneFiles> files_;
};

TEST_F(FullScene, EveryFieldKindIsRead) {
  ASSERT_EQ(files_->load(world, "main"), Lines{});
  SceneNode* root = world.find("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag(), "Stage");
  EXPECT_EQ(root->local_position(), Vec3(1, 2, 3));
  // Yaw passes through a rotation and picks up rounding, so it gets a tolerance, while the
  // position and scale are whole numbers and are compared exactly.
  EXPECT_NEAR(root->yaw(), 90.0f, 1e-3f);
  EXPECT_EQ(root->local_scale(), Vec3(2, 2, 2));
  EXPECT_FALSE(world.find_any("Hidden")->active_self());

  Holder* h = root->get_component<Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->whole, -7);
  EXPECT_FLOAT_EQ(h->ratio, 0.5f);
  EXPECT_DOUBLE_EQ(h->precise, 0.125);
  EXPECT_EQ(h->small, 255);
  EXPECT_EQ(h->title, "Ahoj");
  EXPECT_TRUE(h->flag);
  EXPECT_EQ(h->mood, Mood::Busy);
  EXPECT_EQ(h->offset, Vec3(1, 2, 3));
  EXPECT_EQ(h->tint, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_NEAR(yaw_of(h->facing), 90.0f, 1e-3f);
  EXPECT_EQ(h->weights, (std::vector<float>{1.0f, 2.5f}));
  // Stops the test if the count is wrong, before the entries are indexed below.
  ASSERT_EQ(h->stages.count(), 2);
  EXPECT_EQ(h->stages[0].name, "first");
  EXPECT_FLOAT_EQ(h->stages[0].seconds, 1.5f);
  EXPECT_EQ(h->stages[0].where, Vec3(0, 1, 0));
  EXPECT_EQ(h->stages[0].marks.items(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(h->stages[0].spot.get(), world.find("Target"));
  EXPECT_EQ(h->stages[1].name, "second");
  // The second stage gives only a name; fields left out are no error, and its hook is simply
  // empty.
  EXPECT_EQ(h->stages[1].onDone.size(), 0u);
  // Two stages have the indexes 0 and 1. Index 2 throws an authoring error instead of reading past
  // the end.
  EXPECT_THROW(h->stages[2], AuthoringError);
  EXPECT_EQ(h->spot.get(), world.find("Target"));
  // The partner is written as a plain node path and the score as an object that also names the
  // component; both forms must resolve.
  ASSERT_TRUE(h->partner);
  EXPECT_EQ(h->partner->label, "target");
  ASSERT_TRUE(h->score);
  EXPECT_EQ(h->score->points, 5);
  ASSERT_NE(h->clip, nullptr);
  // The file has 11025 samples at 22050 Hz, which makes 0.5 s.
  EXPECT_DOUBLE_EQ(h->clip->length(), 0.5);
  EXPECT_EQ(h->clip->sample_rate(), 22050);
  // An asset read from a file is named after it without directory and extension, while the inline
  // clip further down takes the name written in the scene.
  EXPECT_EQ(h->clip->asset_name(), "beep");
  ASSERT_NE(h->voice, nullptr);
  EXPECT_DOUBLE_EQ(h->voice->length(), 1.25);
  EXPECT_EQ(h->voice->asset_name(), "inline voice");
  ASSERT_NE(h->sequence, nullptr);
  EXPECT_EQ(h->sequence->count, 3);
  EXPECT_EQ(h->sequence->names.items(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h->sequence->asset_name(), "seq");
  EXPECT_EQ(h->onFire.size(), 12u);
}

TEST_F(FullScene, NodesAreCreatedOnlyOnceTheWholeSceneExists) {
  // awake of every component runs after every reference is resolved, in pre-order.
  ASSERT_EQ(files_->load(world, "main"), Lines{});
  // The hidden recorder is missing here because its node is inactive: its awake waits until the
  // node is first activated. No step has run, so these notes come from the load itself.
  EXPECT_EQ(journal(), (Lines{"target.awake", "target.on_enable", "keeper.awake", "keeper.on_enable"}));
}

TEST_F(FullScene, HookCallbacksRunInOrderWithTheirArguments) {
  ASSERT_EQ(files_->load(world, "main"), Lines{});
  world.step();
  // Drops the notes of loading and of the first frame, so that the journal below holds only what
  // the hook causes.
  journal().clear();
  Holder* h = world.find_component<Holder>();
  h->Fire();
  // Nine callbacks note themselves. SetActive shows up as the hidden recorder's awake and
  // on_enable, and the calls to Holder.Use and Scorer.enabled leave no note, so their effects are
  // checked separately below.
  EXPECT_EQ(journal(), (Lines{"target.Ping", "target.Say(hello)", "target.Num(2.5)", "target.Flag(false)",
                              "target.Count(4)", "target.Fail", "target.Target(Root)", "target.Other(target)",
                              "target.Clip(beep, 0.5)", "hidden.awake", "hidden.on_enable"}));
  // One failing callback is logged and the next still runs.
  EXPECT_EQ(errors_of(world), (Lines{"Scene-authoring error in Root/Target (Recorder.Fail): Fail was called (called by "
                                     "the hook Root: Holder.onFire)"}));
  // The last of the twelve callbacks did this, well after the sixth had failed.
  EXPECT_FALSE(world.find_component<Scorer>()->enabled());
  // A clip named by two fields is one object; an asset file read for a hook argument
  // has its references resolved in the scene that names it.
  ASSERT_NE(h->used, nullptr);
  EXPECT_EQ(h->used->anchor.get(), world.find("Target"));
  // A hook inside a nested record works by itself, with its target and argument resolved in the
  // same way.
  h->stages[0].onDone.invoke();
  EXPECT_EQ(journal().back(), "target.Say(first done)");
}

TEST_F(FullScene, HookCallbackOnADestroyedTargetIsAnError) {
  ASSERT_EQ(files_->load(world, "main"), Lines{});
  world.step();
  world.find("Target")->destroy();
  world.find_component<Holder>()->Fire();
  const Lines errors = errors_of(world);
  // Guards the reads of the first and last error. Callbacks to the destroyed node fail one by one,
  // so the errors run from Ping, first in the file, to Scorer.enabled, the last.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0],
            "Scene-authoring error in Root/Target (Recorder.Ping): the callback's target component was destroyed "
            "(called by the hook Root: Holder.onFire)");
  EXPECT_EQ(errors.back(),
            "Scene-authoring error in Root/Target (Scorer.enabled): the callback's target component was destroyed "
            "(called by the hook Root: Holder.onFire)");
  EXPECT_TRUE(world.find_any("Hidden")->active_self()) << "the callbacks after the failing ones still ran";
}

// Callbacks added from code differ from those written in a scene: an exception leaves invoke and
// reaches the caller instead of being logged.
TEST_F(FullScene, CodeCallbacksRunInOrderAndTheirFailuresPropagate) {
  EventHook hook;
  std::vector<int> calls;
  hook.add([&] { calls.push_back(1); });
  hook.add([&] { calls.push_back(2); }, "second");
  // Invoking does not use up the callbacks, so the second call repeats 1 and 2.
  hook.invoke();
  hook.invoke();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(hook.callbacks()[1].description, "second");
  hook.add([] { throw AuthoringError("from code"); });
  EXPECT_THROW(hook.invoke(), AuthoringError);
  // A callback may rewire the hook it is called from: the invocation goes on as it began.
  EventHook self;
  int n = 0;
  self.add([&] {
    ++n;
    // Clears the hook while it is being invoked. The second callback still runs and brings n to 2,
    // so invoke must not depend on the list as it stands during the calls; the hook is empty only
    // for later invocations.
    self.clear();
  });
  self.add([&] { ++n; });
  self.invoke();
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(self.empty());
}

TEST_F(FullScene, DataAssetsAreSharedByEveryScene) {
  world.load_scene("main");
  ASSERT_EQ(errors_of(world), Lines{});
  // Holding these pointers keeps the objects alive, so an equal pointer later means the same
  // object and not a new one at the same address.
  std::shared_ptr<Sequence> seq = world.find_component<Holder>()->sequence;
  std::shared_ptr<AudioClip> clip = world.find_component<Holder>()->clip;
  seq->count = 42;  // run-time state of the shared asset persists across scene loads
  world.step();
  // Only requests the change; the step that follows carries it out, whereas load_scene has
  // finished when it returns.
  world.load_scene_async("other");
  world.step();
  EXPECT_EQ(world.current_scene(), "other");
  EXPECT_EQ(world.find("Root"), nullptr);
  Holder* other = world.find("Other")->get_component<Holder>();
  ASSERT_NE(other, nullptr);
  // The scene that first used the asset is gone, so equal pointers and the count of 42 show that
  // the object belongs to no single scene.
  EXPECT_EQ(other->sequence, seq);
  EXPECT_EQ(other->sequence->count, 42);
  // Loading the first scene again gives back the same objects.
  world.load_scene("main");
  EXPECT_EQ(world.find_component<Holder>()->sequence, seq);
  EXPECT_EQ(world.find_component<Holder>()->clip, clip);
}

TEST_F(SceneFileTest, SoundFilesAreReadByTheRegistrysReaderOfTheirExtension) {
  // The upper-case extension must find the same reader as ".wav", while the asset name keeps its
  // case: "LOUD".
  write_wav(dir / "clips" / "LOUD.WAV", 44100, 22050);  // 0.5 s, an upper-case extension
  write("flac.json", scene_with(R"({"type": "Holder", "clip": "clips/voice.flac"})"));
  write("wav.json", scene_with(R"({"type": "Holder", "clip": "clips/LOUD.WAV"})"));
  // The content is no sound at all, so the scene can load only if the reader registered below is
  // the one that is used.
  write("clips/voice.flac", "not really a sound file");
  // A registry of its own keeps the added reader out of the one that the other tests use.
  Registry registry;
  registry.add_component<AudioSource>();
  registry.add_component<Recorder>();
  registry.add_component<Counter>();
  registry.add_component<Scorer>();
  registry.add_component<Holder>();
  registry.add_asset<Sequence>();
  // A reader put in the registry replaces the built-in one, as for any asset file.
  registry.add_asset_file_type(".flac", [](const std::string&) -> std::shared_ptr<Asset> {
    return std::make_shared<AudioClip>("stand-in", 2.0);
  });
  SceneFiles files(registry, dir.string());
  // The first scene goes through the usual WAV reader, 22050 samples at 44100 Hz or 0.5 s. The
  // second must show the name and length that the registered reader returns, not a name taken from
  // the file.
  for (const auto& [scene, name, length] : {std::tuple{"wav", "LOUD", 0.5}, std::tuple{"flac", "stand-in", 2.0}}) {
    World w(&registry);
    ASSERT_EQ(files.load(w, scene), Lines{}) << scene;
    const Holder* h = w.find_component<Holder>();
    ASSERT_NE(h->clip, nullptr) << scene;
    EXPECT_EQ(h->clip->asset_name(), name);
    EXPECT_DOUBLE_EQ(h->clip->length(), length);
  }
}

TEST_F(FullScene, AsyncLoadIsDoneOnALaterFrameWithTheNewSceneCreated) {
  world.load_scene("main");
  // The routine needs an owner that survives the change; one on a node of the old scene would be
  // stopped along with it.
  Recorder* keeper = world.find("Keeper")->get_component<Recorder>();
  auto change = [](World& w) -> TimedRoutine {
    AsyncOperation op = w.load_scene_async("other");
    // Right after the request the operation must still be open: nothing is loaded inside the call,
    // even though it is made between two steps.
    note(fmt::format("requested@{} done={}", w.frame(), op.is_done()));
    co_await until(op);
    note(fmt::format("resumed@{} other={} root={}", w.frame(), w.find("Other") != nullptr, w.find("Root") != nullptr));
  };
  world.step();
  world.step();
  // Makes the routine's first note the front of the journal, which is checked below.
  journal().clear();
  keeper->start_routine("Change", change(world));
  world.step();  // frame 3: the load is carried out at its end
  world.step();  // frame 4: the routine sees it done
  const Lines j = journal();
  EXPECT_EQ(j.front(), "requested@2 done=false");
  const auto newbie = std::find(j.begin(), j.end(), "newbie.awake");
  const auto resumed = std::find(j.begin(), j.end(), "resumed@4 other=true root=false");
  ASSERT_NE(newbie, j.end());
  ASSERT_NE(resumed, j.end());
  // The new scene's components are awake before the waiting routine goes on, so code after the
  // wait can use them.
  EXPECT_LT(newbie, resumed);
  // The old scene's node was torn down with its notifications, while the kept root received none.
  EXPECT_NE(std::find(j.begin(), j.end(), "target.on_destroy"), j.end());
  EXPECT_EQ(std::find(j.begin(), j.end(), "keeper.on_destroy"), j.end());
  EXPECT_EQ(keeper->running_routines(), 0);
  EXPECT_FALSE(world.log().contains("Loading the Scene"));  // that line is the caller's to write
}

TEST_F(FullScene, ASceneThatDoesNotExistFailsAtTheRequest) {
  world.load_scene("main");
  Recorder* keeper = world.find("Keeper")->get_component<Recorder>();
  auto change = [](World& w) -> TimedRoutine {
    // The request itself throws, so there is no operation to wait for. The exception ends the
    // routine, which is why the error bears its name.
    co_await until(w.load_scene_async("nope"));
    note("never");
  };
  world.step();
  keeper->start_routine("Change", change(world));
  world.step();
  EXPECT_EQ(errors_of(world), (Lines{fmt::format("Scene-authoring error in Keeper (Recorder.Change): there is no scene "
                                                 "\"nope\" (no file {})",
                                                 file("nope"))}));
  EXPECT_NE(world.find("Root"), nullptr) << "the current scene stays";
  // A failed request must leave the world as it was, with both the nodes and the recorded scene
  // name unchanged.
  EXPECT_EQ(world.current_scene(), "main");
}

TEST_F(FullScene, SeveralRequestsInOneFrameLoadTheLastAndAllAreDone) {
  world.load_scene("main");
  AsyncOperation first = world.load_scene_async("other");
  AsyncOperation second = world.load_scene_async("main");
  // Both requests are pending when this frame ends, and the later one decides the scene.
  world.step();
  // The replaced request counts as done as well; otherwise a routine waiting for it would never
  // resume.
  EXPECT_TRUE(first.is_done());
  EXPECT_TRUE(second.is_done());
  EXPECT_EQ(world.current_scene(), "main");
  EXPECT_EQ(world.find("Other"), nullptr);
  ASSERT_NE(world.find("Root"), nullptr);
  // The kept root of the first load and the new scene's one both exist.
  int keepers = 0;
  // The comparison adds 1 for a match and 0 otherwise. Loading a scene again does not check for a
  // kept root of the same name, so two are expected.
  for (const auto& r : world.roots()) keepers += r->name() == "Keeper";
  EXPECT_EQ(keepers, 2);
}

TEST_F(FullScene, ABrokenSceneLoadedLaterIsLoggedAndTheLoadIsDone) {
  write("broken.json", scene_with(R"({"type": "Recorder", "label": 5})"));
  world.load_scene("main");
  AsyncOperation op = world.load_scene_async("broken");
  world.step();
  // Errors in the scene do not keep the operation open, so a routine waiting for the load goes on.
  EXPECT_TRUE(op.is_done());
  EXPECT_EQ(errors_of(world), (Lines{fmt::format("Cannot load the scene \"broken\": {}: Root: Recorder.label: expected "
                                                 "a text, found a number",
                                                 file("broken"))}));
  // The rest of the broken scene was created, just as with a direct load.
  EXPECT_NE(world.find("Child"), nullptr);
}

// Every value of the full scene replaced by values of other kinds, one at a time: the
// loader reports or accepts each, and the scene that results runs without a crash.
TEST_F(FullScene, NoCrashOnAnyAuthoredData) {
  const json base = json::parse(kMainScene);
  // One value for each JSON kind, numbers beyond the range of float and of signed 64 bits, and
  // texts and objects that name a real node or file, so that some replacements are accepted and
  // run.
  const json replacements[] = {nullptr,
                               true,
                               -1,
                               0.5,
                               1e300,
                               -1e300,
                               18446744073709551615ull,
                               "x",
                               "Root",
                               "clips/beep.wav",
                               json::array(),
                               json::object(),
                               json::array({1, 2, 3}),
                               json{{"node", "Root"}},
                               json{{"asset", "seq.json"}}};
  std::vector<json::json_pointer> pointers;
  // Flattening lists only the leaves, so the loop below climbs from each one and adds its parents.
  // The leaf marks/1 also gives marks, its stage, the list of stages and so on up to "nodes". The
  // document itself has an empty pointer and is left out.
  const json flat = base.flatten();
  for (auto it = flat.begin(); it != flat.end(); ++it) {
    json::json_pointer p(it.key());
    // every leaf and every enclosing value
    for (; !p.empty(); p = p.parent_pointer())
      if (std::find(pointers.begin(), pointers.end(), p) == pointers.end()) pointers.push_back(p);
  }
  int loads = 0;
  for (const auto& p : pointers) {
    for (const auto& r : replacements) {
      // Starts from an unchanged copy, so a document differs from the valid scene in one place
      // only.
      json doc = base;
      doc[p] = r;
      World w(&test_registry());
      // The scene is read from memory; the file name only serves the messages, and no such file is
      // written.
      const auto errors = files_->load_text(w, doc.dump(), file("mutant"));
      // Having no errors is allowed, since a replacement may be valid. Errors that do occur must
      // name the file first.
      for (const auto& e : errors) EXPECT_EQ(e.rfind(file("mutant") + ": ", 0), 0u) << p.to_string() << ": " << e;
      w.step();
      for (Holder* h : w.find_components<Holder>(true)) {
        // Targets and arguments are used only when a hook fires, so the hooks of the component and
        // of its stages are invoked as well.
        h->Fire();
        for (auto& s : h->stages) s.onDone.invoke();
      }
      w.step();
      // Shutting down explicitly takes teardown into the check for every document.
      w.shutdown();
      ++loads;
    }
  }
  // Guards against a loop that tests next to nothing: with 15 replacements, at least 67 places in
  // the scene must have been tried.
  EXPECT_GT(loads, 1000);
}

}  // namespace
}  // namespace rehabvr::host::test
