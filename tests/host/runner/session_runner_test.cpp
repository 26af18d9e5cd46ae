// The session runner on real scene, script, launch and trace files: what a script does
// to the scene frame by frame, how the run ends, the trace and its determinism, and
// the exit status and message of every kind of bad input.
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/errors.hpp"
#include "host/launch_intent.hpp"
#include "host/runner/session_runner.hpp"
#include "host/runner/touch_counter.hpp"
#include "host/scene_node.hpp"
#include "host/xr/xr_rig.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::slurp;
using testing::TempDir;

// Every test gets its own registry, temporary directory and output streams. The streams gather
// text over all runs of one test, so a test that loops over cases has to empty err before each
// run.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    testing::register_test_components(registry);
    dir.write("scenes/rig.json", testing::kRigScene);
  }

  // Every script goes into the same script.json, so a later call with a script overwrites the
  // earlier one; a runner has to be done with its script before the next is written. Without a
  // text no script is set, and the test ends the run by other means, such as until.
  RunOptions options(const std::string& script_text = "") {
    RunOptions o;
    o.scene = "rig";
    o.scenes_dir = dir / "scenes";
    o.fps = 50;  // frames at multiples of 0.02 s: one physics step each
    if (!script_text.empty()) o.script_file = dir.write("script.json", script_text);
    return o;
  }

  // The options are taken by value and only this copy is moved from, so a test can change its own
  // RunOptions and pass them again for a second run.
  std::unique_ptr<SessionRunner> make(RunOptions o) {
    auto r = std::make_unique<SessionRunner>(registry, std::move(o));
    r->set_output(out, err);
    return r;
  }

  // Steps until the frame whose scene time is `t` has run.
  static void step_to(SessionRunner& r, double t) {
    // Scene times are floating-point numbers. Without the tolerance a frame time a hair below t
    // would count as not reached and one frame too many would run. The break keeps the loop from
    // spinning forever when the run ends before t.
    while (r.world().time() < t - 1e-9)
      if (!r.step()) break;
  }

  Registry registry;
  TempDir dir;
  std::ostringstream out, err;
};

// Gives the time of the first line with exactly this text. A missing line gives -1, which lies
// before every frame, so the comparison of times at the caller fails instead of passing by chance.
double frame_time_of(const std::vector<LogLine>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.text == text) return l.scene_time;
  return -1;
}

// Each action is placed on a multiple of 0.02 s, so it falls on a frame, and the log time of its
// effect can be compared with its "at" value directly. The checks between steps look at the state
// of the scene, those after finish() at the log.
TEST_F(RunnerTest, PlaysTheScriptFrameByFrame) {
  auto r = make(options(R"({"actions": [
      {"at": 0.0, "action": "head", "position": [0.1, 1.7, 0.2], "rotation": [0, 90, 0]},
      {"at": 0.0, "action": "move", "node": "Finger2", "to": [0, 1, 2], "duration": 1.0},
      {"at": 0.2, "action": "hand", "hand": "Left", "tracked": false},
      {"at": 0.3, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Say", "arg": "hi"},
      {"at": 0.3, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Count", "arg": 3},
      {"at": 0.3, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Poke", "arg": {"node": "Lamp"}},
      {"at": 0.4, "action": "call", "node": "Lamp", "operation": "SetActive", "arg": false},
      {"at": 0.5, "action": "focus", "focused": false},
      {"at": 0.6, "action": "focus", "focused": true},
      {"at": 0.7, "action": "key", "key": "Space"},
      {"at": 0.8, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Fail"},
      {"at": 0.9, "action": "hand", "hand": "Left", "tracked": true},
      {"at": 1.5, "action": "quit"}]})"));
  // Preparing loads the scene but runs no frame, so nodes can be looked up here before anything
  // has moved; the first step() is the frame at time 0.
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  World& w = r->world();
  SceneNode& finger = *w.find("Finger2");
  XrHand& left = *w.find("LeftHand")->get_component<XrHand>();

  ASSERT_TRUE(r->step());  // t = 0
  SceneNode& eye = *w.find("CenterEyeAnchor");
  EXPECT_EQ(eye.local_position(), Vec3(0.1f, 1.7f, 0.2f));
  EXPECT_NEAR(eye.yaw(), 90.0f, 1e-3f);
  // The move starts in this frame but has covered no time yet. It gives no "from", so it sets out
  // from where the finger stands, (0, 1, 0).
  EXPECT_EQ(finger.position(), Vec3(0, 1, 0));

  // The frame just before the action at 0.2, to show that the hand is not lost early; the next
  // step_to runs exactly one more frame.
  step_to(*r, 0.18);
  EXPECT_TRUE(left.isTracked());
  step_to(*r, 0.2);
  EXPECT_FALSE(left.isTracked());

  step_to(*r, 0.5);
  EXPECT_NEAR(finger.position().z, 1.0f, 1e-4f);  // half way along the path at half its time
  // Lamp was switched off at 0.4 by its node operation SetActive, which is called without naming a
  // component. It is looked up with find_any because it is inactive now.
  EXPECT_FALSE(w.find_any("Lamp")->active_self());

  step_to(*r, 0.9);
  EXPECT_TRUE(left.isTracked());
  step_to(*r, 1.0);
  // Compared for equality, without a tolerance: the finished move has to leave the node on the
  // given target and not on an interpolated value close to it.
  EXPECT_EQ(finger.position(), Vec3(0, 1, 2));  // the end of the path exactly

  while (r->step()) {
  }
  EXPECT_NEAR(w.time(), 1.5, 1e-9);  // the frame of the quit action is the last
  EXPECT_EQ(r->finish(), kExitOk) << err.str();

  const auto& lines = w.log().lines();
  // The three calls at 0.3 pass a text, an integer and a node, and all take effect in the same
  // frame.
  EXPECT_NEAR(frame_time_of(lines, "say hi"), 0.3, 1e-9);
  EXPECT_NEAR(frame_time_of(lines, "count 3"), 0.3, 1e-9);
  EXPECT_NEAR(frame_time_of(lines, "poke Lamp"), 0.3, 1e-9);
  EXPECT_NEAR(frame_time_of(lines, "focus lost"), 0.5, 1e-9);
  EXPECT_NEAR(frame_time_of(lines, "focus gained"), 0.6, 1e-9);
  EXPECT_NEAR(frame_time_of(lines, "Space down"), 0.7, 1e-9);
  EXPECT_EQ(w.log().count("Space down"), 1u);  // down in its frame only
  // A failure inside a called operation is the scene's: reported, and the script goes on.
  EXPECT_TRUE(w.log().contains(LogLevel::Error, "Scene-authoring error in ProbeNode (Probe.Fail): broken on purpose"));
  // The finger went through the zone once (entering at 0.9 m: between 0.44 s and 0.46 s).
  const double touch = frame_time_of(lines, "Zone: touch 1 by CameraRig/TrackingSpace/RightHand/Finger2");
  // The finger's z is 2t and its radius 0.01 m, so it meets the zone's face at 0.9 m when t is
  // 0.445. The frames around that are 0.44 and 0.46, and the limits admit just these two.
  EXPECT_GT(touch, 0.43);
  EXPECT_LT(touch, 0.48);
  EXPECT_NEAR(frame_time_of(lines, "say touched"), touch, 1e-9);  // through the onTouch hook
  EXPECT_TRUE(w.log().contains("application quit"));  // the quit lifecycle ran
  EXPECT_TRUE(r->script()->finished());
}

// Times are printed in a field of eight characters with three decimals, so 0.300 and 12.340 line
// up in the output. The failing operation is written as a line of the log in out; err stays empty,
// and the run ends with kExitOk.
TEST_F(RunnerTest, PrintsTheLogWithSceneTimes) {
  auto r = make(options(R"({"actions": [
      {"at": 0.3, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Say", "arg": "hi"},
      {"at": 12.34, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Fail"},
      {"at": 12.4, "action": "quit"}]})"));
  EXPECT_EQ(r->run(), kExitOk) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("[   0.300] info: say hi\n"));
  EXPECT_THAT(out.str(),
              HasSubstr("[  12.340] error: Scene-authoring error in ProbeNode (Probe.Fail): broken on purpose\n"));
  EXPECT_THAT(out.str(), HasSubstr("[  12.400] info: application quit\n"));
  EXPECT_EQ(err.str(), "");
}

// Stick crosses the zone first and must not be counted, as its tag is not the counter's otherTag.
// Finger2 then crosses twice, there and back. Each move covers 1 m in 0.2 s, which is 0.1 m a
// frame, so no crossing can jump over the 0.2 m box between two frames.
TEST_F(RunnerTest, CountsOnlyTheTagItIsGiven) {
  auto r = make(options(R"({"actions": [
      {"at": 0.0, "action": "move", "node": "Stick", "from": [0, 1, 0.5], "to": [0, 1, 1.5], "duration": 0.2},
      {"at": 0.5, "action": "move", "node": "Finger2", "from": [0, 1, 0.5], "to": [0, 1, 1.5], "duration": 0.2},
      {"at": 1.0, "action": "move", "node": "Finger2", "to": [0, 1, 0.5], "duration": 0.2},
      {"at": 1.5, "action": "call", "node": "Zone", "component": "TouchCounter", "operation": "LogCount"},
      {"at": 1.5, "action": "call", "node": "Zone", "component": "TouchCounter", "operation": "Reset"},
      {"at": 1.6, "action": "call", "node": "Zone", "component": "TouchCounter", "operation": "LogCount"},
      {"at": 1.6, "action": "quit"}]})"));
  EXPECT_EQ(r->run(), kExitOk) << err.str();
  const Log& log = r->world().log();
  EXPECT_TRUE(log.contains("Zone: touch 1 by CameraRig/TrackingSpace/RightHand/Finger2"));
  EXPECT_TRUE(log.contains("Zone: touch 2 by CameraRig/TrackingSpace/RightHand/Finger2"));
  EXPECT_FALSE(log.contains("Zone: touch 3 by CameraRig/TrackingSpace/RightHand/Finger2"));
  // LogCount and Reset are both due at 1.5 and run in the order of the script; the other way round
  // this line would say 0 touches.
  EXPECT_TRUE(log.contains("Zone: 2 touches"));
  EXPECT_TRUE(log.contains("Zone: 0 touches"));
  // The hook runs once for each counted touch, so the pass of Stick has not invoked it either.
  EXPECT_EQ(log.count("say touched"), 2u);
}

// The second move of Finger2 has no duration and takes effect at once. The first would still run
// until 1.0 and has to be dropped, or it would pull the finger back onto its path.
TEST_F(RunnerTest, ANewMoveOfANodeEndsTheMoveUnderWay) {
  auto r = make(options(R"({"actions": [
      {"at": 0.0, "action": "move", "node": "Finger2", "to": [0, 1, 2], "duration": 1.0},
      {"at": 0.5, "action": "move", "node": "Finger2", "to": [3, 3, 3]},
      {"at": 0.5, "action": "move", "node": "Stick", "to": [1, 1, 1], "duration": 1.0}]})"));
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  step_to(*r, 0.8);
  // With the old move still running, z would be 1.6 here, 0.8 s along a path of 2 m in 1 s.
  EXPECT_EQ(r->world().find("Finger2")->position(), Vec3(3, 3, 3));
  EXPECT_NEAR(r->world().find("Stick")->position().x, 0.5f + 0.5f * 0.3f, 1e-4f);  // its own path goes on
  // The last action was started at 0.5, but a script counts as finished only when its moves have
  // ended too, here at 1.5.
  EXPECT_FALSE(r->script()->finished());
  step_to(*r, 1.5);
  EXPECT_TRUE(r->script()->finished());
  EXPECT_EQ(r->finish(), kExitOk);
}

// Frame 0 runs at time 0, so the number of frames is the whole part of until times fps, plus 1:
// 0.109 at 50 gives 5.45 and so 6 frames, 2.05 at 10 gives 20.5 and so 21. An until of 0 still
// runs one frame.
TEST_F(RunnerTest, UntilEndsAfterTheLastFrameAtOrBeforeIt) {
  struct Case {
    double fps;
    double until;
    long long frames;
  };
  for (const Case c : {Case{50, 0.1, 6}, Case{50, 0.0, 1}, Case{50, 0.109, 6}, Case{72, 1.0, 73}, Case{10, 2.05, 21}}) {
    RunOptions o = options();
    o.fps = c.fps;
    o.until = c.until;
    auto r = make(o);
    EXPECT_EQ(r->run(), kExitOk) << err.str();
    EXPECT_EQ(r->world().frame(), c.frames) << "fps " << c.fps << " until " << c.until;
    EXPECT_LE(r->world().time(), c.until + 1e-9);
    EXPECT_TRUE(r->world().log().contains("application quit"));
  }
}

TEST_F(RunnerTest, RealTimeModeWaitsForEveryFrame) {
  std::vector<double> waits;
  RunOptions o = options();
  o.until = 0.06;
  o.realtime = true;
  auto r = make(o);
  r->set_pacer([&](double t) { waits.push_back(t); });
  EXPECT_EQ(r->run(), kExitOk);
  ASSERT_EQ(waits.size(), 4u);
  for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(waits[i], 0.02 * static_cast<double>(i), 1e-12);

  waits.clear();
  o.realtime = false;
  auto plain = make(o);
  // A pacer is set here too, so the empty list shows that realtime decides whether it is called,
  // not whether there is one.
  plain->set_pacer([&](double t) { waits.push_back(t); });
  EXPECT_EQ(plain->run(), kExitOk);
  EXPECT_TRUE(waits.empty());
}

// The move takes the finger right through the zone, from z 0 to 2, so that the trace holds an
// enter, a hook and an exit. The focus action has to stay third, since the test below expects its
// index to be 2.
constexpr const char* kTraceScript = R"({"actions": [
    {"at": 0.0, "action": "head", "position": [0, 1.6, 0]},
    {"at": 0.1, "action": "move", "node": "Finger2", "to": [0, 1, 2], "duration": 0.5},
    {"at": 0.7, "action": "focus", "focused": false},
    {"at": 0.8, "action": "key", "key": "Space"},
    {"at": 1.0, "action": "quit"}]})";

TEST_F(RunnerTest, TracesWhatHappenedAsJsonLines) {
  RunOptions o = options(kTraceScript);
  o.trace_file = dir / "trace.jsonl";
  EXPECT_EQ(make(o)->run(), kExitOk) << err.str();
  std::istringstream lines(slurp(o.trace_file));
  std::string line;
  std::vector<std::string> kinds;
  long long last_frame = 0;
  while (std::getline(lines, line)) {
    // Looked at in the raw text because the order of keys is lost once the line is parsed. A
    // search with rfind from position 0 finds the text only at the very start of the line.
    ASSERT_EQ(line.rfind("{\"frame\":", 0), 0u) << line;
    const auto j = nlohmann::json::parse(line);
    ASSERT_TRUE(j["time"].is_number() && j["kind"].is_string() && j["data"].is_object()) << line;
    // Many lines can share one frame, but the frame numbers never go back.
    EXPECT_GE(j["frame"].get<long long>(), last_frame);
    last_frame = j["frame"].get<long long>();
    const auto kind = j["kind"].get<std::string>();
    // Runs of the same kind are stored once. That is enough for the checks below, which ask
    // whether a kind occurs and which one comes last.
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    if (j["kind"] == "script" && j["data"]["action"] == "focus") {
      EXPECT_EQ(j["data"]["index"], 2);
      EXPECT_NEAR(j["time"].get<double>(), 0.7, 1e-9);
    }
    if (j["kind"] == "log" && j["data"]["text"] == "Space down") {
      EXPECT_EQ(j["data"]["level"], "info");
      EXPECT_NEAR(j["time"].get<double>(), 0.8, 1e-9);
    }
  }
  for (const char* kind :
       {"component_created", "scene_loaded", "script", "trigger_enter", "hook", "log", "trigger_exit", "focus", "quit"})
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  EXPECT_EQ(kinds.back(), "log");  // "application quit", written by the quit lifecycle
}

TEST_F(RunnerTest, SameInputsGiveTheSameTraceByteForByte) {
  RunOptions o = options(kTraceScript);
  o.trace_file = dir / "a.jsonl";
  EXPECT_EQ(make(o)->run(), kExitOk);
  o.trace_file = dir / "b.jsonl";
  EXPECT_EQ(make(o)->run(), kExitOk);
  const std::string a = slurp(dir / "a.jsonl"), b = slurp(dir / "b.jsonl");
  // Keeps the comparison from passing on two empty or nearly empty traces.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, b);
  // Another frame rate is another run.
  o.fps = 72;
  o.trace_file = dir / "c.jsonl";
  EXPECT_EQ(make(o)->run(), kExitOk);
  EXPECT_NE(slurp(dir / "c.jsonl"), a);
}

TEST_F(RunnerTest, TheLaunchRecordBecomesTheIntentExtra) {
  // After the JSON come a line break and a two-byte UTF-8 character. The record has to arrive byte
  // for byte, so the runner may neither trim it nor write it anew from parsed JSON.
  const std::string record = "{\"sessionId\":\"s-1\",\"lang\":\"cs\"}\n\xc5\xbe";
  RunOptions o = options();
  o.until = 0;
  o.launch_file = dir.write("launch.json", record);
  EXPECT_EQ(make(o)->run(), kExitOk) << err.str();
  // The runner was a temporary and is gone by this line; the intent is held outside it and can
  // still be read.
  EXPECT_EQ(LaunchIntent::current().string_extra("vr-medical-data"), record);
}

TEST_F(RunnerTest, TheOutboxDirectoryGoesToTheWorldSettings) {
  RunOptions o = options();
  o.until = 0;
  o.outbox_dir = dir / "outbox";
  auto r = make(o);
  EXPECT_EQ(r->run(), kExitOk);
  // Checked on the world's settings, as the runner has to hand the directory on. The frame
  // duration is 1/50, from the fps the fixture sets.
  EXPECT_EQ(r->world().settings().outbox_directory, dir / "outbox");
  EXPECT_NEAR(r->world().frame_duration(), 0.02, 1e-15);
}

// That the node is missing comes out only when the move is due, so the call at 0.0 has already run
// and the one at 0.4 never does. The run then ends with kExitBadInput, but still through the quit
// lifecycle.
TEST_F(RunnerTest, AScriptActionThatCannotBeCarriedOutEndsTheRun) {
  auto r = make(options(R"({"actions": [
      {"at": 0.0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Say", "arg": "before"},
      {"at": 0.2, "action": "move", "node": "Nope", "to": [0, 0, 0]},
      {"at": 0.4, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Say", "arg": "after"}]})"));
  EXPECT_EQ(r->run(), kExitBadInput);
  const std::string message = (dir / "script.json") + ": actions[1] (move): no node named \"Nope\"";
  // The whole of err is compared, so the message has to be printed there exactly once, though it
  // is in the log as well.
  EXPECT_EQ(err.str(), "rehabvr run: " + message + "\n");
  const Log& log = r->world().log();
  EXPECT_TRUE(log.contains(LogLevel::Error, message));
  EXPECT_TRUE(log.contains("say before"));
  EXPECT_FALSE(log.contains("say after"));
  EXPECT_TRUE(log.contains("application quit"));
  // The frame of the failed action is the last one; time does not go on after it.
  EXPECT_NEAR(r->world().time(), 0.2, 1e-9);
}

// A single action as JSON, put into a script by the test, and the part of the error text it has to
// produce.
struct FailingAction {
  const char* action;
  const char* message;
};

// These are faults of the script itself and end the run, whereas an operation that is found and
// then throws is only logged. Count refuses both 2.5, which is not whole, and 1e300, which is
// whole but far beyond an int. Where a name is wrong, the message lists what there is, including
// enabled and Destroy, which Probe does not bind itself.
TEST_F(RunnerTest, ActionsThatDoNotFitTheSceneNameWhatIsMissing) {
  const FailingAction cases[] = {
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Prob", "operation": "Say", "arg": "x"})",
       "actions[0] (call): the node \"ProbeNode\" has no Prob component (it has: Probe)"},
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Shout"})",
       "actions[0] (call): Probe has no operation \"Shout\" (known: Say, Fail, Count, Poke, enabled, Destroy)"},
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Say", "arg": 3})",
       "actions[0] (call): Probe.Say takes a text, the action gives a number"},
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Count", "arg": 2.5})",
       "actions[0] (call): Probe.Count takes an integer, the action gives a number"},
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Count", "arg": 1e300})",
       "actions[0] (call): Probe.Count takes an integer, the action gives a number"},
      {R"({"at": 0, "action": "call", "node": "ProbeNode", "component": "Probe", "operation": "Poke", "arg": {"node": "Nowhere"}})",
       "actions[0] (call): no node named \"Nowhere\""},
      {R"({"at": 0, "action": "call", "node": "Lamp", "operation": "Blink"})",
       "actions[0] (call): a node has no operation \"Blink\" (known: SetActive, Destroy)"},
      {R"({"at": 0, "action": "call", "node": "Lamp", "operation": "SetActive"})",
       "actions[0] (call): SetActive takes a bool, the action gives none"},
      {R"({"at": 0, "action": "move", "node": "CameraRig/Nope", "to": [0, 0, 0]})",
       "actions[0] (move): no node at the path \"CameraRig/Nope\""},
      {R"({"at": 0, "action": "head", "position": [0, 1, 0], "rig": "Lamp"})",
       "actions[0] (head): the node \"Lamp\" has no XrRig component"},
  };
  for (const auto& c : cases) {
    // err is shared by all runs of the test; without this a message of an earlier case could
    // satisfy the check of a later one.
    err.str("");
    auto r = make(options(std::string(R"({"actions": [)") + c.action + "]}"));
    EXPECT_EQ(r->run(), kExitBadInput) << c.action;
    EXPECT_THAT(err.str(), HasSubstr(c.message)) << c.action;
  }
}

// The scene bare.json is valid and loads, so it is the action that fails and not the scene. Both
// messages say which component is wanted.
TEST_F(RunnerTest, ScenesWithoutRigOrHandsFailTheActionsThatNeedThem) {
  dir.write("scenes/bare.json", R"({"nodes": [{"name": "Only"}]})");
  for (const auto& [action, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"at": 0, "action": "head", "rotation": [0, 10, 0]})",
            "the scene has no XR rig (a node with an XrRig component)"},
           {R"({"at": 0, "action": "hand", "hand": "Right", "tracked": false})",
            "the scene has no XrHand of the Right hand"}}) {
    err.str("");
    RunOptions o = options("{\"actions\": [" + action + "]}");
    o.scene = "bare";
    EXPECT_EQ(make(o)->run(), kExitBadInput);
    EXPECT_THAT(err.str(), HasSubstr(message));
  }
}

// Each case starts from valid options and changes one thing. All faults of a file have to be named
// in one run, as for the two of broken.json and of bad.json. An unwritable trace file gives
// kExitFailure and not kExitBadInput, because the input itself is in order.
TEST_F(RunnerTest, BadInputIsRefusedBeforeAnythingRuns) {
  dir.write("scenes/broken.json", R"({"nodes": [
      {"name": "A", "components": [{"type": "Colider"}]},
      {"name": "B", "components": [{"type": "TouchCounter", "otherTags": "x"}]}]})");
  dir.write("scenes/notjson.json", "{");
  struct Case {
    const char* what;
    std::function<void(RunOptions&)> change;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"missing scene",
       [](RunOptions& o) { o.scene = "absent"; },
       kExitBadInput,
       {"the scene \"absent\" cannot be loaded:", "absent.json: no such scene file"}},
      {"broken scene",
       [](RunOptions& o) { o.scene = "broken"; },
       kExitBadInput,
       {"broken.json: A: Colider: unknown component type \"Colider\"",
        "broken.json: B: TouchCounter.otherTags: unknown field \"otherTags\" of TouchCounter"}},
      {"scene not JSON", [](RunOptions& o) { o.scene = "notjson"; }, kExitBadInput, {"notjson.json: not valid JSON"}},
      {"scene name with a path", [](RunOptions& o) { o.scene = "../rig"; }, kExitBadInput, {"is not a scene name"}},
      {"no scene", [](RunOptions& o) { o.scene = ""; }, kExitBadInput, {"no scene given"}},
      {"missing scene directory",
       [this](RunOptions& o) { o.scenes_dir = dir / "nowhere"; },
       kExitBadInput,
       {"the scene directory " + (dir / "nowhere") + " does not exist"}},
      {"zero fps",
       [](RunOptions& o) { o.fps = 0; },
       kExitBadInput,
       {"--fps must be a number of frames per second above 0"}},
      {"NaN fps", [](RunOptions& o) { o.fps = std::nan(""); }, kExitBadInput, {"--fps must be"}},
      {"negative until",
       [](RunOptions& o) { o.until = -1; },
       kExitBadInput,
       {"--until must be a scene time of 0 or more"}},
      {"missing script",
       [this](RunOptions& o) { o.script_file = dir / "none.json"; },
       kExitBadInput,
       {"cannot read the trainee script " + (dir / "none.json")}},
      {"bad script",
       [this](RunOptions& o) {
         // The second entry has no action, so its message shows (?) where the first shows (jump).
         o.script_file = dir.write("bad.json", R"({"actions": [{"at": 0, "action": "jump"}, {"at": 1}]})");
       },
       kExitBadInput,
       {(dir / "bad.json") + ": actions[0] (jump): unknown action",
        (dir / "bad.json") + ": actions[1] (?): needs \"action\""}},
      {"missing launch record",
       [this](RunOptions& o) { o.launch_file = dir / "launch.json"; },
       kExitBadInput,
       {"cannot read launch record " + (dir / "launch.json")}},
      {"trace in a missing directory",
       [this](RunOptions& o) { o.trace_file = dir / "no/such/trace.jsonl"; },
       kExitFailure,
       {"cannot write the trace file " + (dir / "no/such/trace.jsonl")}},
  };
  for (const auto& c : cases) {
    err.str("");
    RunOptions o = options();
    // Set before the change, so that a case which is wrongly accepted still ends by itself, while
    // the case of a negative until can overwrite it.
    o.until = 1;
    c.change(o);
    auto r = make(o);
    EXPECT_EQ(r->run(), c.status) << c.what;
    for (const auto& m : c.messages) EXPECT_THAT(err.str(), HasSubstr(m)) << c.what;
    std::istringstream lines(err.str());
    // Each line of a message with several lines needs the prefix, not just the first.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("rehabvr run: ", 0), 0u) << line;
    // After a refused start step() has to return false; loops of the form while (step()) would
    // otherwise go on running a scene that was never made.
    EXPECT_FALSE(r->step()) << c.what;
  }
  // Nothing of a broken scene ran: no frame, no script.
  RunOptions o = options(R"({"actions": [{"at": 0, "action": "quit"}]})");
  o.scene = "broken";
  auto r = make(o);
  EXPECT_EQ(r->prepare(), kExitBadInput);
  // The world can be asked even after a failed prepare(), and its frame count shows that nothing
  // ran.
  EXPECT_EQ(r->world().frame(), 0);
  // finish() gives back the status of the failed prepare() instead of reporting success.
  EXPECT_EQ(r->finish(), kExitBadInput);
}

// Here the file exists, so the request is taken and the fault appears only while the scene is
// loaded. It goes to the log, which is printed to out, and the run still ends with kExitOk. At the
// start of a run the same fault is refused with kExitBadInput.
TEST_F(RunnerTest, ALaterBrokenSceneIsLoggedAndTheRunGoesOn) {
  // Loading is the scene's business; the runner reports it through the log.
  dir.write("scenes/broken.json", R"({"nodes": [{"name": "A", "components": [{"type": "Colider"}]}]})");
  RunOptions o = options();
  o.until = 0.1;
  auto r = make(o);
  ASSERT_EQ(r->prepare(), kExitOk);
  ASSERT_TRUE(r->step());
  r->world().load_scene_async("broken");
  while (r->step()) {
  }
  EXPECT_EQ(r->finish(), kExitOk);
  EXPECT_THAT(out.str(), HasSubstr("error: Cannot load the scene \"broken\": "));
  EXPECT_THAT(out.str(), HasSubstr("unknown component type \"Colider\""));
}

TEST_F(RunnerTest, AnAsynchronousLoadIsMadeOverFramesWhileTheSceneRunsOn) {
  // Enough nodes that making them takes more than one frame's budget.
  std::string nodes;
  for (int i = 0; i < 2000; ++i) nodes += fmt::format(R"({}{{"name": "N{}"}})", i ? "," : "", i);
  dir.write("scenes/big.json", R"({"nodes": [)" + nodes + "]}");
  RunOptions o = options();
  // Far more time than the load should need, so it serves only as a limit if the operation never
  // completes; the test asks for the end itself.
  o.until = 10;
  auto r = make(o);
  ASSERT_EQ(r->prepare(), kExitOk);
  ASSERT_TRUE(r->step());
  AsyncOperation op = r->world().load_scene_async("big");
  ASSERT_TRUE(r->step());
  EXPECT_FALSE(op.is_done());
  // Starts at 1 for the step already made since the request. More than 2 at the end shows that the
  // work was spread over frames and not merely put off to the next one.
  int frames = 1;
  while (!op.is_done() && r->step()) ++frames;
  ASSERT_TRUE(op.is_done());
  EXPECT_GT(frames, 2);
  EXPECT_NE(r->world().find("N1999"), nullptr);
  // The new scene replaces the old one: its last node is there and a node of the rig scene is
  // gone.
  EXPECT_EQ(r->world().find("Lamp"), nullptr);
  r->world().request_quit();
  while (r->step()) {
  }
  EXPECT_EQ(r->finish(), kExitOk);
}

// Unlike a scene with faults in it, a name without a scene file is refused at the request itself,
// by an exception to the caller, before any loading starts. A name that is a path and an empty
// name are refused in the same way.
TEST_F(RunnerTest, ARequestForAMissingSceneIsRefusedAndTheSceneStays) {
  RunOptions o = options();
  o.until = 0.1;
  auto r = make(o);
  ASSERT_EQ(r->prepare(), kExitOk);
  ASSERT_TRUE(r->step());
  for (const char* name : {"nowhere", "../rig", ""}) {
    try {
      r->world().load_scene_async(name);
      // Reached only when the request did not throw; without it an accepted name would go
      // unnoticed.
      ADD_FAILURE() << "the request for \"" << name << "\" was taken";
    } catch (const AuthoringError& e) {
      if (std::string(name) == "nowhere") {
        EXPECT_THAT(e.what(), HasSubstr("there is no scene \"nowhere\""));
      }
    }
  }
  while (r->step()) {
  }
  // Nothing was unloaded: the rig scene's nodes are all still there at the end.
  EXPECT_NE(r->world().find("Lamp"), nullptr);
  EXPECT_NE(r->world().find("Zone"), nullptr);
  EXPECT_EQ(r->finish(), kExitOk);
  // The refusal goes to the caller alone, so the log must not hold the line that a failed load
  // writes.
  EXPECT_THAT(out.str(), Not(HasSubstr("Cannot load the scene")));
}

}  // namespace
}  // namespace rehabvr::host::runner
