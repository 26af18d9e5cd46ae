// The run, check and schema commands as processes: exit statuses, what they print,
// the bundled example scene with its trainee script.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.hpp"
#include "components.hpp"
#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;

using rehabvr::test_support::kScenes;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;

using rehabvr::test_support::q;
using rehabvr::test_support::Receiver;

// Kept unquoted. The arguments of a run travel as one string, so a use on a command line goes
// through q() first.
const std::string kExampleScript = kScenes + "/example/trainee.json";

// ---------------------------------------------------------------- run

TEST(RunCommand, RunsTheExampleSceneWithItsTrainee) {
  TempDir dir;
  // No --scenes here, so the run also depends on the default scene directory being found. The
  // script has no such default and is given by its full path.
  const Result r = rehabvr("run example --script " + q(kExampleScript), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The log lines matched below are read from standard output, so an undisturbed run leaves
  // standard error empty.
  EXPECT_EQ(r.err, "");
  // The finger enters the button's volume once; the count is asked for at 2.8 s.
  EXPECT_THAT(r.out, HasSubstr("] info: Button: touch 1 by CameraRig/TrackingSpace/RightHand/Finger2\n"));
  // A second entry into the volume would be logged as "touch 2 by", so this catches a finger that
  // flickers in and out of the button.
  EXPECT_THAT(r.out, Not(HasSubstr("touch 2 by")));
  // The time is that of the first frame at or after 2.8 s. At the default rate of 72 frames per
  // second, 2.8 * 72 = 201.6, so the action waits for step 202, and 202 / 72 = 2.806 when rounded.
  EXPECT_THAT(r.out, HasSubstr("[   2.806] info: Button: 1 touches\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("error")));
}

TEST(RunCommand, WritesTheSameTraceForTheSameInputs) {
  TempDir dir;
  // The string ends in "--trace " so that each run below appends its own quoted file name and
  // differs from the other in nothing else.
  const std::string args =
      "run example --scenes " + q(kScenes) + " --script " + q(kExampleScript) + " --fps 60 --trace ";
  ASSERT_EQ(rehabvr(args + q(dir / "a.jsonl"), dir).status, 0);
  ASSERT_EQ(rehabvr(args + q(dir / "b.jsonl"), dir).status, 0);
  const std::string a = slurp(dir / "a.jsonl");
  // The whole files are compared byte for byte. Anything that varies between runs, such as
  // wall-clock time or the name of the trace file itself, must therefore stay out of the trace.
  EXPECT_EQ(a, slurp(dir / "b.jsonl"));
  std::istringstream lines(a);
  std::set<std::string> kinds;
  // A trace holds one JSON object per line. A blank or cut-off line makes parse throw, and a line
  // without "kind" makes get throw, so either fails the test.
  for (std::string line; std::getline(lines, line);)
    kinds.insert(nlohmann::json::parse(line)["kind"].get<std::string>());
  // The set may hold further kinds; a new kind of event does not break this test, but the loss of
  // a listed one does.
  for (const char* kind : {"scene_loaded", "script", "trigger_enter", "trigger_exit", "hook", "log", "focus", "quit"})
    EXPECT_TRUE(kinds.count(kind)) << kind;
  // 60 frames per second: the quit action at 3 s is frame 181.
  EXPECT_THAT(a, HasSubstr("{\"frame\":181,\"time\":3.0,\"kind\":\"quit\",\"data\":{}}\n"));
}

TEST(RunCommand, EndsAtUntilWithoutAScript) {
  TempDir dir;
  // With no script there is no quit action, so --until is what ends this run.
  const Result r = rehabvr("run example --until 0.5 --trace " + q(dir / "t.jsonl"), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Frame 1 stands at time 0, so frame n stands at (n - 1) / fps. With the default rate, 0.5 s is
  // 36 steps of 1/72 s, which gives frame 37.
  EXPECT_THAT(slurp(dir / "t.jsonl"), HasSubstr("{\"frame\":37,\"time\":0.5,\"kind\":\"quit\""));
}

TEST(RunCommand, RefusesBadInputWithStatusTwo) {
  TempDir dir;
  // Two separate faults in two nodes: a shape outside the allowed names, and a callback whose
  // target is not in the scene. Both messages are expected from one run, so loading must not stop
  // at the first. The returned path is the prefix of those messages.
  const std::string broken = dir.write("scenes/broken.json", R"({"nodes": [
      {"name": "A", "components": [{"type": "Collider", "shape": "Cube"}]},
      {"name": "B", "components": [{"type": "TouchCounter", "onTouch": [{"target": "Nowhere", "operation": "SetActive", "arg": true}]}]}]})");
  // This action lacks "to", which can be told from the script alone.
  const std::string bad_script =
      dir.write("bad.json", R"({"actions": [{"at": 0, "action": "move", "node": "Finger2"}]})");
  // This action is complete, but it names a node that the example scene does not have, so the
  // fault shows only when script and scene are taken together.
  const std::string failing =
      dir.write("failing.json", R"({"actions": [{"at": 0.5, "action": "move", "node": "Finger9", "to": [0, 0, 0]}]})");
  // The texts in err must all occur in standard error, in whatever order. The status is kept per
  // case because the last one differs from the rest.
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> err;
  };
  // Status 2 stands for input that is refused, and status 1 for the trace file that cannot be
  // written because its directory "missing" does not exist. Several cases carry --until 1, which
  // bounds the run should the fault go unnoticed. The launch record is named but not written to
  // this directory, so reading it fails.
  const std::vector<Case> cases = {
      {"run", 2, {"rehabvr run: no scene given"}},
      {"run nothere", 2, {"nothere.json: no such scene file"}},
      {"run broken --scenes " + q(dir / "scenes"),
       2,
       {broken + ": A: Collider.shape: expected one of \"Box\", \"Sphere\", \"Capsule\", found \"Cube\"",
        broken + ": B: TouchCounter.onTouch[0]: the callback's target \"Nowhere\" does not exist"}},
      {"run example --scenes " + q(dir / "nowhere"),
       2,
       {"the scene directory " + (dir / "nowhere") + " does not exist"}},
      {"run example --script " + q(bad_script), 2, {bad_script + ": actions[0] (move): needs \"to\""}},
      {"run example --script " + q(failing), 2, {failing + ": actions[0] (move): no node named \"Finger9\""}},
      {"run example --launch " + q(dir / "launch.json") + " --until 1",
       2,
       {"cannot read launch record " + (dir / "launch.json")}},
      {"run example --unknown --until 1", 2, {"unexpected arguments: --unknown"}},
      {"run example extra --until 1", 2, {"unexpected arguments: extra"}},
      {"run example --until 1 --trace " + q(dir / "missing/t.jsonl"),
       1,
       {"cannot write the trace file " + (dir / "missing/t.jsonl")}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the arguments in
  // the message tell which case it was.
  for (const auto& c : cases) {
    const Result r = rehabvr(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    for (const auto& e : c.err) EXPECT_THAT(r.err, HasSubstr(e)) << c.args;
  }
}

TEST(RunCommand, TakesTheLaunchRecordAndTheOutbox) {
  TempDir dir;
  // A record holding nothing but a session id has to be enough; the addresses for reports are not
  // required.
  const std::string launch = dir.write("launch.json", R"({"sessionId": "x"})");
  // The outbox directory does not exist beforehand. The test looks at the status alone, so it
  // shows that the two options are accepted, not what they do.
  const Result r = rehabvr("run example --until 0.1 --launch " + q(launch) + " --outbox " + q(dir / "outbox"), dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(RunCommand, HasHelp) {
  TempDir dir;
  const Result r = rehabvr("run --help", dir);
  EXPECT_EQ(r.status, 0);
  // An option that is renamed or dropped from the help fails here; an option added to the command
  // has to be added to this list by hand.
  for (const char* option :
       {"--scenes", "--script", "--fps", "--until", "--realtime", "--trace", "--launch", "--outbox"})
    EXPECT_THAT(r.out, HasSubstr(option));
  EXPECT_THAT(r.out, HasSubstr("REHABVR_SCENES"));  // where the default scene directory comes from
}

// ---------------------------------------------------------------- check

TEST(CheckCommand, TheBundledScenesAreClean) {
  TempDir dir;
  const Result r = rehabvr("check " + q(kScenes), dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The line break right after "no errors" matters: a summary with warnings reads "no errors, 2
  // warnings", so the bundled scenes must be free of warnings too. The number of scenes is left
  // out of the match, so adding one does not break the test.
  EXPECT_THAT(r.out, HasSubstr("in " + kScenes + ": no errors\n"));
}

// A hook that calls itself back through an operation is loadable but warned about:
// InvokeDelay's zapni invokes its Spustit; the runner's LoadNextPrvek invokes element
// 0's mainEvent on its first pass.
TEST(CheckCommand, WarnsAboutAHookThatReachesItself) {
  TempDir dir;
  // The changes below go to a copy, leaving the bundled scene as it is. The copy is recursive so
  // that the files in directories below the scene come along.
  fs::copy(kScenes + "/session", dir / "scenes", fs::copy_options::recursive);
  nlohmann::json session = nlohmann::json::parse(slurp(kScenes + "/session/session.json"));
  // Records that the component was found. Without it, a renamed component would leave the scene
  // unchanged and the test would fail much later with a misleading message.
  bool patched = false;
  // The loops hold references, because the edit has to reach session itself before it is dumped.
  // Only top-level nodes are searched, not their children.
  for (auto& node : session["nodes"]) {
    // Asking first avoids a side effect: on a non-const json object, operator[] inserts a missing
    // key with a null value, which would end up in the written scene.
    if (!node.contains("components")) continue;
    for (auto& c : node["components"])
      if (c["type"] == "ProgressManagerTesting") {
        // Adds a callback to element 0 that calls LoadNextPrvek on the very node that holds it.
        // That operation invokes mainEvent of element 0 again, which closes the loop.
        c["mainKroky"][0]["mainEvent"].push_back(
            {{"target", node["name"]}, {"component", "ProgressManagerTesting"}, {"operation", "LoadNextPrvek"}});
        patched = true;
      }
  }
  // Stops here if nothing was patched, since the warnings expected below could not appear.
  ASSERT_TRUE(patched);
  // Overwrites the copied session.json, so the directory still has one scene of that name. The
  // returned path is needed for the expected warning.
  const std::string runner_scene = dir.write("scenes/session.json", session.dump(1));
  // Loop calls its own zapni, so its hook comes back to itself. Once calls Loop's zapni and so
  // starts the loop, but nothing in it leads back to Once, so a search that flagged whatever
  // reaches a loop would wrongly name it.
  const std::string loop = dir.write("scenes/loop.json", R"({"nodes": [
      {"name": "Loop", "components": [{"type": "InvokeDelay", "Delay": 0,
        "Spustit": [{"target": "Loop", "component": "InvokeDelay", "operation": "zapni"}]}]},
      {"name": "Once", "components": [{"type": "InvokeDelay",
        "Spustit": [{"target": "Loop", "component": "InvokeDelay", "operation": "zapni"}]}]}]})");
  const Result r = rehabvr("check " + q(dir / "scenes"), dir);
  // Warnings alone leave the status at 0.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The full text is matched here because both node names are fixed by the scene above. It
  // includes the limit of 8 invocations, so changing that limit means changing this text.
  EXPECT_THAT(r.out, HasSubstr("warning: " + loop +
                               ": Loop: InvokeDelay.Spustit: the hook reaches itself through the operations it calls "
                               "(Loop InvokeDelay.zapni invokes it again); invoked, it is stopped with an error once 8 "
                               "invocations of it run at once\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Once: InvokeDelay.Spustit: the hook reaches itself")));
  // The warning for the patched scene is matched in pieces, because the name of its node comes
  // from the bundled file and is not spelled out in this test.
  EXPECT_THAT(r.out, HasSubstr("warning: " + runner_scene));
  EXPECT_THAT(r.out, HasSubstr(": ProgressManagerTesting.mainKroky[0].mainEvent: the hook reaches itself through the "
                               "operations it calls ("));
  EXPECT_THAT(r.out, HasSubstr("ProgressManagerTesting.LoadNextPrvek invokes it again)"));
  // The two scenes are session.json and loop.json, with one warning each. A second warning for
  // Once would make it three.
  EXPECT_THAT(r.out, HasSubstr("2 scenes in " + (dir / "scenes") + ": no errors, 2 warnings\n"));
}

TEST(CheckCommand, ReportsEveryErrorOfEveryScene) {
  TempDir dir;
  // A sound scene among the faulty ones shows that it is counted in the summary without being
  // named.
  dir.write("scenes/good.json", slurp(kScenes + "/example.json"));
  // Four errors in one file: a tag that is a number, an otherTag that is a number, a field "count"
  // that TouchCounter does not have, and a clip with a negative length. N also has no Collider,
  // which adds a warning.
  const std::string a = dir.write("scenes/a.json", R"({"nodes": [
      {"name": "N", "tag": 3, "components": [{"type": "TouchCounter", "otherTag": 1, "count": 2}]},
      {"name": "Speaker", "components": [{"type": "AudioSource", "clip": {"length": -1}}]}]})");
  // Cut off after the opening bracket, so the file fails as JSON before there is any node to look
  // at.
  const std::string b = dir.write("scenes/b.json", "{\"nodes\": [");
  const Result r = rehabvr("check " + q(dir / "scenes"), dir);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // The form of the prefix shows where the fault lies: "N.tag" is a field of the node, while "N:
  // TouchCounter.otherTag" is a field of one of its components.
  EXPECT_THAT(r.out, HasSubstr(a + ": N.tag: expected a text, found a number\n"));
  EXPECT_THAT(r.out, HasSubstr(a + ": N: TouchCounter.otherTag: expected a text, found a number\n"));
  EXPECT_THAT(r.out, HasSubstr(a + ": N: TouchCounter.count: unknown field \"count\" of TouchCounter"));
  EXPECT_THAT(r.out, HasSubstr(a + ": Speaker: AudioSource.clip: an inline clip needs \"length\""));
  EXPECT_THAT(r.out, HasSubstr(b + ": not valid JSON"));
  EXPECT_THAT(r.out, Not(HasSubstr("good.json")));
  // The warning is expected although the same scene has errors, so finding errors must not end the
  // look for warnings.
  EXPECT_THAT(r.out, HasSubstr("warning: " + a +
                               ": N (TouchCounter): the node has no Collider, so the volume hears "
                               "no entries (add one with \"isTrigger\": true)\n"));
  // Four errors in a.json and one in b.json make 5, spread over 2 of the 3 files. The count of
  // files and the count of errors are separate figures.
  EXPECT_THAT(r.out, HasSubstr("3 scenes in " + (dir / "scenes") + ": 2 with errors, 5 errors, 1 warning\n"));
}

// A number too large for a double is an error of its file like any other: check
// goes on with the other scenes, run refuses the scene, a script is named.
TEST(CheckCommand, ANumberTooLargeForADoubleIsAnErrorOfItsFile) {
  TempDir dir;
  dir.write("scenes/good.json", slurp(kScenes + "/example.json"));
  // A double ends near 1.8e308. For a number like 1e400 nlohmann/json throws out_of_range, not
  // parse_error, so a handler that catches just parse_error would let it through and end the whole
  // check.
  const std::string huge = dir.write("scenes/huge.json", R"({"nodes": [{"name": "N", "position": [1e400, 0, 0]}]})");
  const Result check = rehabvr("check " + q(dir / "scenes"), dir);
  EXPECT_EQ(check.status, 2) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr(huge + ": not valid JSON: "));
  // The message has to quote the offending number, so that it can be found in a large file.
  EXPECT_THAT(check.out, HasSubstr("1e400"));
  // The second scene is still counted, which shows that the check went on past the broken one.
  EXPECT_THAT(check.out, HasSubstr("2 scenes in " + (dir / "scenes") + ": 1 with errors, 1 error\n"));

  const Result run = rehabvr("run huge --until 0.1 --scenes " + q(dir / "scenes"), dir);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  // The check command lists its findings on standard output, whereas run reports a refused scene
  // on standard error.
  EXPECT_THAT(run.err, HasSubstr(huge));

  // The same number in a script takes the path that reads scripts instead of scenes. The scene is
  // the sound example, so the refusal can come from the script alone.
  const std::string script = dir.write("script.json", R"({"actions": [{"at": 1e400, "action": "quit"}]})");
  const Result scripted = rehabvr("run example --script " + q(script), dir);
  EXPECT_EQ(scripted.status, 2) << scripted.out << scripted.err;
  EXPECT_THAT(scripted.err, HasSubstr(script + ": not valid JSON: "));
}

TEST(CheckCommand, RefusesWhatIsNotASceneDirectory) {
  TempDir dir;
  // This directory exists but holds no scene files, which has to be told apart from a directory
  // that does not exist.
  fs::create_directories(dir / "empty");
  struct Case {
    std::string args;
    std::string err;
  };
  // The elements are written as Case{...} because a range-for over a braced list needs a type it
  // can deduce. The last case has two faults, an empty directory and a surplus word, and the
  // message about the word is the one required.
  for (const Case& c :
       {Case{"check", "no scene directory given"},
        Case{"check " + q(dir / "nowhere"), "the scene directory " + (dir / "nowhere") + " does not exist"},
        Case{"check " + q(dir / "empty"), "no scene files (*.json) in " + (dir / "empty")},
        Case{"check " + q(dir / "empty") + " more", "unexpected arguments: more"}}) {
    const Result r = rehabvr(c.args, dir);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args;
  }
  const Result help = rehabvr("check --help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("SCENE_DIR"));
}

// ---------------------------------------------------------------- schema

TEST(SchemaCommand, PrintsAJsonSchemaOfEveryRegisteredComponent) {
  TempDir dir;
  const Result r = rehabvr("schema", dir);
  // Has to come before the parse, which would throw on the output of a failed command and hide the
  // reason.
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole of standard output is parsed as one document, so a log line or banner printed next
  // to the schema would break it.
  const auto schema = nlohmann::json::parse(r.out);
  EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
  std::set<std::string> listed;
  // The names are taken from the titles of the definitions, not from their keys, since the titles
  // are what is compared with the registered type names.
  for (const auto& [name, c] : schema["definitions"]["components"].items())
    listed.insert(c["title"].get<std::string>());
  // The expected names come from the same registration function, called inside the test process,
  // so a new component needs no change here.
  rehabvr::host::Registry registry;
  rehabvr::register_all_components(registry);
  std::set<std::string> registered;
  // The registry also lists types of other kinds, which have no place in the components section.
  for (const auto* t : registry.types())
    if (t->kind == rehabvr::host::TypeInfo::Kind::Component) registered.insert(t->name);
  // Comparing whole sets catches a component missing from the schema as well as one listed without
  // being registered.
  EXPECT_EQ(listed, registered);
  // A guard for the comparison above, which would also hold if both sets were empty.
  for (const char* name : {"XrRig", "XrHand", "TouchCounter", "Collider", "TextLabel"})
    EXPECT_TRUE(listed.count(name)) << name;

  // The same text into a file.
  const Result to_file = rehabvr("schema --output " + q(dir / "schema.json"), dir);
  // From here the exit statuses are told apart: 0 when the file is written, 1 when its directory
  // does not exist, 2 for a surplus argument.
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(slurp(dir / "schema.json"), r.out);
  EXPECT_EQ(rehabvr("schema --output " + q(dir / "no/such/dir/schema.json"), dir).status, 1);
  EXPECT_EQ(rehabvr("schema extra", dir).status, 2);
}

// ---------------------------------------------------------------- demo

TEST(DemoCommand, RunsTheBundledSessionAndShowsTheReportThatArrived) {
  TempDir dir;
  // The trace goes to a file, apart from the event lines and the decoded report that are read from
  // standard output.
  const std::string trace = dir / "trace.jsonl";
  const Result r = rehabvr("demo --trace " + q(trace), dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The author's events, in the order they happen.
  const std::vector<std::string> expected = {
      "element 0 started: \"Hand hygiene\"",
      "gate 0 opened",
      "grabbed: \"Scissors\" in the right hand (permanent grab)",
      "gated step done: \"Scissors\"",
      "gated step void (acted on before its gate opened): \"Gauze\"",
      "grabbed: \"GauzePack\" in the left hand (physics hold)",
      "released: \"GauzePack\" from the left hand",
      "snapped: \"Scissors\" into \"Tray\" (Normal)",
      "element 1 \"Instruments\" evaluated: not passed",
      "optional step reported: \"CheckPulse\" Correct",
      "mistake avoided: \"Pulse not checked\"",
      "all elements done",
      "report sent: POST",
      "report answered: 200:",
  };
  // "at" is where the previous line was found and the next search starts there, which is what
  // enforces the order. "sent" starts as npos, so if the line about sending were missing from the
  // list, the searches that start from it would fail too.
  std::size_t at = 0, sent = std::string::npos;
  for (const auto& line : expected) {
    const auto found = r.out.find(line, at);
    // Must stop the test: with npos as the new start, each later search would fail as well and
    // bury the first missing line.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
    // The start is not moved past the match. The listed lines differ, so this is enough, but a
    // line listed twice in a row would match the same place both times.
    at = found;
    // Remembers where sending begins, as the lower bound for the receiver's lines, whose order
    // among themselves is open.
    if (line.starts_with("report sent")) sent = found;
  }
  // The finished notice leaves right after the report without waiting for its
  // answer, so the receiver may get the two in either order.
  for (const char* line : {"receiver got the report: POST /reports", "receiver got the finished notice: PUT /finished"})
    EXPECT_NE(r.out.find(line, sent), std::string::npos) << "missing after the report was sent: " << line << "\n"
                                                         << r.out;
  // The decoded report: the gauze step was missed on purpose, everything else done.
  EXPECT_THAT(r.out, HasSubstr("\"successRate\": \"85 %\""));
  // The mistake for the missed step, the counterpart of the void step for "Gauze" in the list
  // above.
  EXPECT_THAT(r.out, HasSubstr("\"Sterile gauze not taken from the opened drawer\""));
  EXPECT_THAT(r.out, HasSubstr("\"completed\": true"));
  // --trace still gives the whole event stream.
  const std::string events = slurp(trace);
  // The trace writes its JSON without spaces after the colons, unlike the decoded report matched
  // above, so the two patterns are not interchangeable.
  EXPECT_THAT(events, HasSubstr("\"kind\":\"gate\""));
  EXPECT_THAT(events, HasSubstr("\"kind\":\"trigger_enter\""));
  EXPECT_THAT(events, HasSubstr("\"kind\":\"snap\""));
  // The void line is expected for "Gauze" alone. The scissors were already listed as done, and a
  // second result for the same gate would contradict that.
  EXPECT_EQ(r.out.find("gated step void (acted on before its gate opened): \"Scissors\""), std::string::npos)
      << "the scissors' gate completes once, by the grab";
}

// ---------------------------------------------------------------- outbox

TEST(OutboxCommand, ListsSendsAndDropsWhatWaits) {
  TempDir dir;
  const fs::path box = dir.path() / "outbox";
  // Declared outside the block because the ids are needed after the outbox object is gone. The
  // block ends its life before the commands below work on the same directory.
  std::vector<std::string> ids;
  {
    rehabvr::host::Log log;
    rehabvr::host::http::HttpClient http;
    rehabvr::host::http::Outbox::Options o;
    o.resend = false;  // stored, not sent
    // Declared after log and http, which it is given, so it is destroyed before them.
    rehabvr::host::http::Outbox outbox(http, log, box, o);
    // Port 1 on loopback: nothing listens, the connection is refused.
    outbox.submit({"POST", "http://127.0.0.1:1/reports", {{"Content-Type", "application/json"}}, "{\"r\":1}"},
                  {"session S", "report", {}});
    outbox.submit({"PUT", "http://127.0.0.1:1/finished", {{"Content-Type", "application/json"}}, "{}"},
                  {"session S", "", {}, true});
    // The ids are collected in the order of entries(). The rest of the test relies on the report
    // being first and the finished notice second, which the listing below confirms.
    for (const auto& e : outbox.entries()) ids.push_back(e.id);
  }
  // Must stop the test, because both elements are used by index from here on.
  ASSERT_EQ(ids.size(), 2u);
  // Ends in a space so that the action can be appended directly.
  const std::string at = "outbox --outbox " + q(box.string()) + " ";
  // Not const, because it takes the second listing after the drop.
  Result list = rehabvr(at + "list", dir);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr(": 2 waiting, 0 kept aside\n"));
  // The body {"r":1} is 7 characters long, hence 7 bytes. The match ends at "made " because what
  // follows depends on when the test runs.
  EXPECT_THAT(list.out, HasSubstr(ids[0] + "  POST http://127.0.0.1:1/reports  7 bytes  made "));
  EXPECT_THAT(list.out, HasSubstr(ids[1] + "  PUT http://127.0.0.1:1/finished"));

  // The refused connection makes this a failure of delivery, status 1, and not a wrong use of the
  // command, which gives 2.
  const Result send = rehabvr(at + "send " + ids[0], dir);
  EXPECT_EQ(send.status, 1) << send.out << send.err;
  // The match stops at the opening bracket, leaving the wording of the reason open.
  EXPECT_THAT(send.out, HasSubstr("Outbox: POST http://127.0.0.1:1/reports not delivered ("));
  EXPECT_THAT(send.out, HasSubstr(ids[0] + " not delivered"));

  const Result drop = rehabvr(at + "drop " + ids[1], dir);
  EXPECT_EQ(drop.status, 0) << drop.out << drop.err;
  EXPECT_THAT(drop.out, HasSubstr("dropped on request"));
  list = rehabvr(at + "list", dir);
  // Two entries less the dropped one. The one left is ids[0], so a failed send must keep its
  // request in the outbox.
  EXPECT_THAT(list.out, HasSubstr(": 1 waiting, 0 kept aside\n"));
  EXPECT_THAT(list.out, Not(HasSubstr(ids[1])));

  // Three kinds of wrong use, all with status 2: an id that does not exist, a missing id, and an
  // unknown action.
  EXPECT_EQ(rehabvr(at + "drop no-such-id", dir).status, 2);
  EXPECT_EQ(rehabvr(at + "send", dir).status, 2);
  EXPECT_EQ(rehabvr(at + "frobnicate", dir).status, 2);
}

// ---------------------------------------------------------------- the linear example

TEST(DemoCommand, LinearRunsTheLinearExampleWithTeleportCutAndInterimReport) {
  TempDir dir;
  const Result r = rehabvr("demo linear", dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Entries 0, 2 and 4 are picked out; the list does not have to be complete, just in order. The
  // receiver's line stands between the loss of focus and the first teleport, so it can only be met
  // by a report that arrived before the session was finished.
  const std::vector<std::string> expected = {
      "entry 0 \"Soap\": its instruction plays",
      "recentered on RecenterStart",
      "entry 0 \"Soap\" completed",
      "the application loses focus",
      "receiver got the report: POST /reports",
      "teleport to CabinetStation: the view covers (teleport 1)",
      "recentered on CabinetStation: eye at (3.00, 1.60, 2.00) facing 90 degrees",
      "teleport to CabinetStation: done, the runner is told",
      "entry 2 \"Walk\" completed",
      "cut: the set-up is swapped behind the fade",
      "entry 4 \"Towel\" completed",
      "all entries done",
      "report sent: POST",
  };
  // The same ordered search as for the bundled session, without a separate mark for sending, as
  // the checks after it look at the whole output.
  std::size_t at = 0;
  for (const auto& line : expected) {
    const auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
    at = found;
  }
  // One interim report (the loss of focus), one final report, one finished notice.
  EXPECT_THAT(r.out, HasSubstr("Report #1: POST /reports"));
  EXPECT_THAT(r.out, HasSubstr("Report #2: POST /reports"));
  // Two reports and no more: a further one would mean that the end of the run had posted a report
  // again.
  EXPECT_THAT(r.out, Not(HasSubstr("Report #3")));
  // The number after the sign is left open.
  EXPECT_THAT(r.out, HasSubstr("Finished notice #"));
  // The two values of InfoText differ, so finding both shows that the two reports were not copies
  // of one another.
  EXPECT_THAT(r.out, HasSubstr("\"InfoText\": \"Nedokončeno\""));
  EXPECT_THAT(r.out, HasSubstr("\"InfoText\": \"Dokončeno\""));
  EXPECT_THAT(r.out, HasSubstr("\"successRate\": \"100 %\""));
}

TEST(RunCommand, LinearExampleAgainstTheReceiverPostsInterimAndFinalReportAndTheFinishedNotice) {
  TempDir dir;
  // The 3 matches the requests expected here: two reports and one finished notice.
  Receiver receiver(dir, 3);
  const std::string url = receiver.url();
  // Without an address there is nothing to point the launch record at, so the test stops and shows
  // what the receiver printed.
  ASSERT_FALSE(url.empty()) << receiver.output();
  // The bundled launch record, pointed at this receiver.
  auto record = nlohmann::json::parse(slurp(kScenes + "/linear/Linear/launch.json"));
  // The path is appended without a slash, so url must already end in one for the receiver to see
  // /reports.
  record["reportsUrl"] = url + "reports";
  record["finishedUrl"] = url + "finished";
  record["sessionUrl"] = url + "session";
  // The changed record is written to the temporary directory, leaving the bundled one alone.
  const std::string launch = dir.write("launch.json", record.dump());
  // Paced by the wall clock, as on the headset: the requests leave in real time and the
  // run must not quit before they are through (8 s after the final report).
  const Result r = rehabvr("run Linear --realtime --scenes " + q(kScenes + "/linear") + " --script " +
                               q(kScenes + "/linear/Linear/trainee.json") + " --launch " + q(launch) + " --outbox " +
                               q(dir / "outbox"),
                           dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("error:")));
  // The session ends again after its final report was sent, and this line confirms that the second
  // end adds no request.
  EXPECT_THAT(r.out, HasSubstr("The final report of this session was sent already; this end posts nothing"));
  // The receiver has to finish before its output is taken, otherwise the last request could be
  // missing from it. Its result is also checked, so a receiver that did not get what it waited for
  // fails here.
  ASSERT_EQ(receiver.wait(), 0) << receiver.output();
  const std::string got = receiver.output();
  EXPECT_THAT(got, HasSubstr("Report #1: POST /reports"));
  EXPECT_THAT(got, HasSubstr("Report #2: POST /reports"));
  EXPECT_THAT(got, HasSubstr("Finished notice #"));
  // The two times differ, one for each report, and show that each report carries the time at which
  // it was made.
  EXPECT_THAT(got, HasSubstr("\"GameTime\": 7.0"));
  EXPECT_THAT(got, HasSubstr("\"GameTime\": 24.0"));
}

}  // namespace
