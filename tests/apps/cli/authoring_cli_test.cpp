// What a scene's author meets first, as processes: `rehabvr new` and its skeleton run
// against a real receiver, the cross-checks of `rehabvr check` on the slips an author
// makes, a refused scene that starts nothing, and the outbox left alone by the commands
// that only look at a scene.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using rehabvr::test_support::q;
using rehabvr::test_support::Receiver;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;
using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;

using nlohmann::json;

// The launch record of a skeleton, pointed at `url`.
void point_launch_at(const std::string& launch, const std::string& url) {
  json record = json::parse(slurp(launch));
  record["reportsUrl"] = url + "reports";
  record["finishedUrl"] = url + "finished";
  record["sessionUrl"] = url + "session";
  std::ofstream(launch) << record.dump(1);
}

// The scene's node of that name (at the top level).
json& top_node(json& scene, const std::string& name) {
  for (auto& n : scene["nodes"])
    if (n["name"] == name) return n;
  throw std::runtime_error("no node " + name);
}

json& component(json& node, const std::string& type) {
  for (auto& c : node["components"])
    if (c["type"] == type) return c;
  throw std::runtime_error("no component " + type);
}

TEST(NewCommand, WritesASkeletonThatChecksRunsAndReportsForEitherRunner) {
  for (const std::string runner : {"elementstep", "linear"}) {
    SCOPED_TRACE(runner);
    TempDir dir;
    const std::string scenes = dir / "scenes";
    const Result made = rehabvr("new Basin --dir " + q(scenes) + " --runner " + runner, dir);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string scene = scenes + "/Basin.json", script = scenes + "/Basin/trainee.json",
                      launch = scenes + "/Basin/launch.json";
    EXPECT_THAT(made.out, HasSubstr("wrote " + scene + "\n"));
    EXPECT_THAT(made.out, HasSubstr("rehabvr run Basin --scenes " + scenes));

    // It checks cleanly, as a file and as a directory: not even a warning.
    const Result file = rehabvr("check " + q(scene), dir);
    EXPECT_EQ(file.status, 0) << file.out;
    EXPECT_EQ(file.out, scene + ": no errors\n");
    const Result whole = rehabvr("check " + q(scenes), dir);
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out, "1 scene in " + scenes + ": no errors\n");

    // It runs its trainee and the report and the finished notice reach a real server.
    Receiver receiver(dir, 2);
    const std::string url = receiver.url();
    ASSERT_FALSE(url.empty()) << receiver.output();
    point_launch_at(launch, url);
    const Result run = rehabvr("run Basin --scenes " + q(scenes) + " --script " + q(script) + " --launch " + q(launch) +
                                   " --outbox " + q(dir / "outbox"),
                               dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("error:")));
    ASSERT_EQ(receiver.wait(), 0) << receiver.output();
    const std::string got = receiver.output();
    EXPECT_THAT(got, HasSubstr("Report #1: POST /reports"));
    EXPECT_THAT(got, HasSubstr("\"sessionId\": \"Basin-0001\""));
    EXPECT_THAT(got, HasSubstr("\"successRate\": \"100 %\""));
    EXPECT_THAT(got, HasSubstr("Finished notice #"));

    // Nothing is overwritten.
    const Result again = rehabvr("new Basin --dir " + q(scenes), dir);
    EXPECT_EQ(again.status, 2);
    EXPECT_THAT(again.err, HasSubstr(scene + " exists already; nothing was written"));
  }
}

TEST(NewCommand, RefusesANameThatIsNoSceneName) {
  TempDir dir;
  for (const std::string name : {"'a/b'", "'x y'", "'\"q\"'", "''"}) {
    const Result r = rehabvr("new " + name + " --dir " + q(dir / "s"), dir);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_THAT(r.err, HasSubstr("is not a scene name")) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "s"));
  const Result runner = rehabvr("new Ok --runner circular --dir " + q(dir / "s"), dir);
  EXPECT_EQ(runner.status, 2);
  const Result help = rehabvr("new --help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--runner"));
}

// The slips that let a run stall silently are check warnings with the nearest name:
// a step name misspelt in a hook, a snap zone naming its object in the wrong case, a
// volume whose collider is not a trigger, a gate index and a teleport index out of range.
TEST(CheckCommand, WarnsAboutNamesAndIndicesTheSceneDoesNotDefine) {
  TempDir dir;
  const std::string scenes = dir / "scenes";
  ASSERT_EQ(rehabvr("new Wash --dir " + q(scenes), dir).status, 0);
  const std::string file = scenes + "/Wash.json";
  json scene = json::parse(slurp(file));
  json& runner = component(top_node(scene, "Progress_Manager"), "ProgressManagerTesting");
  runner["mainKroky"][0]["steps"][0]["name"] = "WashHands";
  runner["mainKroky"][0]["steps"].push_back({{"name", "Tray"}});
  runner["mainKroky"][0]["mainEvent"].push_back({{"target", "Progress_Manager"},
                                                 {"component", "ProgressManagerTesting"},
                                                 {"operation", "teleportIndex"},
                                                 {"arg", 1}});
  json& work = top_node(scene, "WorkArea");
  json* target = nullptr;
  for (auto& n : work["children"])
    if (n["name"] == "Target") target = &n;
  ASSERT_NE(target, nullptr);
  component(*target, "StepController")["eventik"][0]["arg"] = "WashHand";
  const json step = {{"target", "Progress_Manager"},
                     {"component", "ProgressManagerTesting"},
                     {"operation", "StepComplete"},
                     {"arg", "WashHands"}};
  scene["nodes"].push_back(json::parse(R"({"name": "Basin", "position": [0.3, 1.0, 0.5], "components": [
      {"type": "Collider", "shape": "Box", "size": [0.2, 0.1, 0.2]}, {"type": "StepController"}]})"));
  scene["nodes"].back()["components"][1]["eventik"] = json::array({step});
  scene["nodes"].push_back(json::parse(R"({"name": "Cup", "position": [-0.3, 1.0, 0.5], "components": [
      {"type": "Collider", "shape": "Box", "size": [0.05, 0.08, 0.05], "isTrigger": true},
      {"type": "Rigidbody", "isKinematic": true}, {"type": "MyGrabbableObject_2"}]})"));
  scene["nodes"].push_back(json::parse(R"({"name": "Tray", "position": [-0.3, 1.0, 0.3], "components": [
      {"type": "Collider", "shape": "Box", "size": [0.2, 0.05, 0.2], "isTrigger": true},
      {"type": "SnapDropZone_2", "snapChoose": "Name", "identification": "cup",
       "onSnap": [{"target": "Progress_Manager", "component": "ProgressManagerTesting", "operation": "StepComplete",
                   "arg": "Tray"}]}],
      "children": [{"name": "HighLight", "active": false}]})"));
  scene["nodes"].push_back(json::parse(R"({"name": "Gates", "components": [
      {"type": "GatedStepManager", "steps": [{"name": "WashHands"}],
       "progressManagerTesting": {"node": "Progress_Manager", "component": "ProgressManagerTesting"}}]})"));
  scene["nodes"].push_back(json::parse(R"({"name": "Lid", "components": [
      {"type": "Collider", "shape": "Box", "size": [0.1, 0.1, 0.1], "isTrigger": true},
      {"type": "GatedStepEventScript",
       "eventik": [{"target": "Gates", "component": "GatedStepManager", "operation": "EnableStep", "arg": 0},
                   {"target": "Gates", "component": "GatedStepManager", "operation": "EnableStep", "arg": 2}]}]})"));
  std::ofstream(file) << scene.dump(1);

  const Result r = rehabvr("check " + q(file), dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string w = "warning: " + file + ": ";
  const std::vector<std::string> expected = {
      w + "Progress_Manager (ProgressManagerTesting).mainKroky[0].mainEvent[1]: teleportIndex(1): Progress_Manager "
          "(ProgressManagerTesting) has no teleport 1 (teleport 0 only)",
      w + "WorkArea/Target (StepController).eventik[0]: StepComplete(\"WashHand\"): Progress_Manager "
          "(ProgressManagerTesting) has no step \"WashHand\"; did you mean \"WashHands\"?",
      w + "Basin (StepController): the node's Collider is not a trigger (isTrigger is false), so the volume hears "
          "only objects that are triggers themselves (set \"isTrigger\": true)",
      w + "Tray (SnapDropZone_2).identification: no grabbable object of the scene has the name \"cup\": the zone "
          "snaps nothing; did you mean \"Cup\"?",
      w + "Lid (GatedStepEventScript).eventik[1]: EnableStep(2): Gates (GatedStepManager) has no gate 2 (gate 0 only)",
  };
  for (const auto& line : expected) EXPECT_THAT(r.out, HasSubstr(line + "\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("eventik[0]: EnableStep(0)")));
  EXPECT_THAT(r.out, Not(HasSubstr("Basin (StepController).eventik")));
  EXPECT_THAT(r.out, HasSubstr(file + ": no errors, 5 warnings\n"));
}

// A gate naming no step of its runner is found from the gated-step manager's own data.
TEST(CheckCommand, WarnsAboutAGateThatNamesNoStepOfItsRunner) {
  TempDir dir;
  const std::string scenes = dir / "scenes";
  ASSERT_EQ(rehabvr("new Gate --dir " + q(scenes), dir).status, 0);
  const std::string file = scenes + "/Gate.json";
  json scene = json::parse(slurp(file));
  scene["nodes"].push_back(json::parse(R"({"name": "Gates", "components": [
      {"type": "GatedStepManager", "steps": [{"name": "TouchTarget"}, {"name": "touchtarget"}, {"name": "Elsewhere"}],
       "progressManagerTesting": {"node": "Progress_Manager", "component": "ProgressManagerTesting"}}]})"));
  std::ofstream(file) << scene.dump(1);
  const Result r = rehabvr("check " + q(file), dir);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string w = "warning: " + file + ": Gates (GatedStepManager).steps[";
  EXPECT_THAT(r.out, HasSubstr(w + "1].name: Progress_Manager (ProgressManagerTesting) has no step \"touchtarget\"; "
                                   "did you mean \"TouchTarget\"?\n"));
  EXPECT_THAT(r.out, HasSubstr(w + "2].name: Progress_Manager (ProgressManagerTesting) has no step \"Elsewhere\"\n"));
  EXPECT_THAT(r.out, HasSubstr(file + ": no errors, 2 warnings\n"));
}

// `rehabvr demo --scenes DIR --scene NAME` on an author's own scene: the skeleton
// reports; with its trainee's touch taken out nothing arrives, and the demo says so.
TEST(DemoCommand, RunsAnAuthorsSceneAndSaysWhatDidNotArrive) {
  TempDir dir;
  const std::string scenes = dir / "scenes";
  ASSERT_EQ(rehabvr("new Touch --dir " + q(scenes), dir).status, 0);
  const Result ok = rehabvr("demo --scenes " + q(scenes) + " --scene Touch", dir);
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_THAT(ok.out, HasSubstr("rehabvr demo: the report and the finished notice arrived over HTTP\n"));

  const std::string script = scenes + "/Touch/trainee.json";
  json trainee = json::parse(slurp(script));
  json kept = json::array();
  for (const auto& a : trainee["actions"])
    if (a["action"] != "move") kept.push_back(a);
  trainee["actions"] = kept;
  std::ofstream(script) << trainee.dump(1);
  const Result stalled = rehabvr("demo --scenes " + q(scenes) + " --scene Touch", dir);
  EXPECT_EQ(stalled.status, 1) << stalled.out << stalled.err;
  EXPECT_THAT(stalled.err, HasSubstr("rehabvr demo: neither the report nor the finished notice arrived\n"));
  const Result help = rehabvr("demo --help", dir);
  EXPECT_THAT(help.out, HasSubstr("--scenes DIR --scene NAME runs an author's own scene"));
}

// A scene the loader refuses starts nothing: no component of it wakes (the voice
// module would start the microphone) before the run says it cannot be loaded.
TEST(RunCommand, AFirstSceneThatCannotBeLoadedStartsNothing) {
  TempDir dir;
  json scene = json::parse(slurp(rehabvr::test_support::kScenes + "/voice/VoiceQuestions.json"));
  scene["nodes"].push_back({{"name", "Broken"}, {"components", json::array({{{"type", "NoSuchType"}}})}});
  fs::create_directories(dir / "scenes");
  std::ofstream(dir / "scenes/VoiceQuestions.json") << scene.dump(1);
  fs::copy(rehabvr::test_support::kScenes + "/voice/VoiceQuestions", dir / "scenes/VoiceQuestions",
           fs::copy_options::recursive);
  const Result r = rehabvr("run VoiceQuestions --until 1 --scenes " + q(dir / "scenes"), dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("the scene \"VoiceQuestions\" cannot be loaded:"));
  EXPECT_THAT(r.err, HasSubstr("unknown component type \"NoSuchType\""));
  EXPECT_EQ(r.out, "");
  // The same scene without the broken node starts its voice module.
  scene["nodes"].erase(scene["nodes"].size() - 1);
  std::ofstream(dir / "scenes/VoiceQuestions.json") << scene.dump(1);
  const Result ok = rehabvr("run VoiceQuestions --until 1 --scenes " + q(dir / "scenes"), dir);
  EXPECT_EQ(ok.status, 4) << ok.err;  // cut at 1 s, before its final report
  EXPECT_THAT(ok.out, HasSubstr("Microphone started recording."));
}

// Every file below `root` with its contents.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    out[it->path().string()] = it->is_regular_file() ? slurp(it->path().string()) : std::string("<dir>");
  return out;
}

// The per-user outbox holds a request of an earlier session. `run` says so at start;
// `snapshot` (even of a session past its end, with a launch record to a live server),
// `check`, `schema` and `classify` neither send nor touch it.
TEST(OutboxCommand, OnlyRunTouchesTheRequestsOfEarlierSessions) {
  TempDir dir;
  const std::string state = dir / "state";
  const std::string env = "XDG_STATE_HOME=" + q(state);
  const std::string scenes = dir / "scenes";
  ASSERT_EQ(rehabvr("new Early --dir " + q(scenes), dir).status, 0);
  // An earlier session whose server was not there: its report and finished notice wait.
  point_launch_at(scenes + "/Early/launch.json", "http://127.0.0.1:1/");
  const Result earlier = rehabvr("run Early --scenes " + q(scenes) + " --script " + q(scenes + "/Early/trainee.json") +
                                     " --launch " + q(scenes + "/Early/launch.json") + " --end-wait 0",
                                 dir, env);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const fs::path outbox = fs::path(state) / "rehabvr" / "outbox";
  const auto before = tree(outbox);
  ASSERT_FALSE(before.empty());

  // A live server the snapshot's launch record points at: it must hear nothing.
  Receiver receiver(dir, 1);
  const std::string url = receiver.url();
  ASSERT_FALSE(url.empty());
  point_launch_at(scenes + "/Early/launch.json", url);
  const std::string wav = dir / "silence.wav";
  {
    // 0.2 s of silence, 16-bit mono 44100 Hz.
    const std::uint32_t n = 8820, bytes = n * 2;
    std::ofstream f(wav, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f << "RIFF";
    u32(36 + bytes);
    f << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    f << "data";
    u32(bytes);
    for (std::uint32_t i = 0; i < n; ++i) u16(0);
  }
  struct Case {
    std::string args;
    int status;
  };
  for (const Case& c :
       {Case{"snapshot Early --scenes " + q(scenes) + " --script " + q(scenes + "/Early/trainee.json") + " --launch " +
                 q(scenes + "/Early/launch.json") + " --at 12 --out " + q(dir / "pic.png"),
             0},
        Case{"check " + q(scenes), 0}, Case{"schema --output " + q(dir / "schema.json"), 0},
        Case{"classify " + q(wav), -1}}) {
    const Result r = rehabvr(c.args, dir, env);
    if (c.status >= 0) EXPECT_EQ(r.status, c.status) << c.args << r.out << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(state))) << c.args;
    EXPECT_EQ(tree(outbox), before) << c.args;
  }
  EXPECT_THAT(receiver.output(), Not(HasSubstr("Report #"))) << receiver.output();
  EXPECT_THAT(receiver.output(), Not(HasSubstr("Finished notice #"))) << receiver.output();

  // run: once, at start, how many wait and where.
  const Result run = rehabvr("run Early --scenes " + q(scenes) + " --until 0.1 --end-wait 0", dir, env);
  EXPECT_EQ(run.status, 4) << run.err;  // cut at 0.1 s, before its final report
  const std::string line = "Outbox: 2 stored request(s) from an earlier run in " + outbox.string() +
                           ", sent in this run (rehabvr outbox list)";
  EXPECT_THAT(run.out, HasSubstr("[   0.000] info: " + line + "\n"));
  EXPECT_EQ(run.out.find(line), run.out.rfind(line));
}

}  // namespace
