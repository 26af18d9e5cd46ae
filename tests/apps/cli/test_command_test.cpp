// `rehabvr test`: cases found beside their scenes, run as processes against the
// command's own receiver on loopback, each mismatch named by its field, a crashing
// case failing alone, --update round trips, shards and JUnit XML.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.hpp"

namespace rehabvr::test_support {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// A copy of a bundled scene (its file and its directory) in `lib`.
void copy_scene(const std::string& scene_dir, const std::string& scene, const fs::path& lib) {
  // The directory has to exist first, because copy_file does not create the parents of its target.
  fs::create_directories(lib);
  fs::copy_file(fs::path(scene_dir) / (scene + ".json"), lib / (scene + ".json"));
  fs::copy(fs::path(scene_dir) / scene, lib / scene, fs::copy_options::recursive);
}

ordered_json read_json(const fs::path& p) { return ordered_json::parse(slurp(p.string())); }
// The temporary stream is closed at the end of the statement, so the file is complete before a
// later process reads it.
void write_json(const fs::path& p, const ordered_json& j) { std::ofstream(p) << j.dump(2) << "\n"; }

// The case lines of the output: "PASS id" / "FAIL id" by id.
std::map<std::string, std::string> verdicts(const std::string& out) {
  // Keyed by id, so a case printed twice would count once; tests that care about repeats collect
  // the ids of several runs in a multiset. A line must match the pattern as a whole, and the id
  // may hold no white space.
  std::map<std::string, std::string> v;
  const std::regex line(R"(^(PASS|FAIL) (\S+)  \(scene [0-9.]+ s, wall [0-9.]+ s\)$)");
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) v[m[2]] = m[1];
  }
  return v;
}

// The case's line and the lines printed under it (indented by two spaces).
std::string block_of(const std::string& out, const std::string& id) {
  std::istringstream in(out);
  std::string l, block;
  bool inside = false;
  while (std::getline(in, l)) {
    // Tested before the header check below, while inside is still false for the header itself.
    // Otherwise the unindented PASS or FAIL line would end its own block at once.
    if (inside && l.rfind("  ", 0) != 0) break;
    // The two spaces after the id keep one id from matching another that starts with it:
    // "session:miss" does not find the line of "session:missing".
    if (!inside && (l.rfind("PASS " + id + "  ", 0) == 0 || l.rfind("FAIL " + id + "  ", 0) == 0)) inside = true;
    if (inside) block += l + "\n";
  }
  return block;
}

// Gives each test its own copy of the session scene, so tests may add, rewrite or delete files in
// it. SetUp also keeps the bundled expectation in base, and the tests derive their cases by
// changing a copy of one thing in it.
class TestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_scene(kScenes + "/session", "session", lib());
    assets = lib() / "session";
    // Read into memory here, so base stays usable after a test overwrites or removes the file.
    base = read_json(assets / "expect.json");
  }
  fs::path lib() const { return dir.path() / "lib"; }
  // A case "<prefix>" of the session scene: the bundled script with this expectation.
  void add_case(const std::string& prefix, const ordered_json& expect) {
    // The shared prefix is what pairs a script with its expectation: "field" gives
    // field.trainee.json and field.expect.json, and id("field") is the name the command prints for
    // the pair.
    fs::copy_file(assets / "trainee.json", assets / (prefix + ".trainee.json"));
    write_json(assets / (prefix + ".expect.json"), expect);
  }
  std::string id(const std::string& prefix) const { return (lib() / "session").string() + ":" + prefix; }

  TempDir dir;
  fs::path assets;
  ordered_json base;
};

TEST_F(TestCommand, EveryKindOfMismatchNamesItsFieldAndACrashFailsAlone) {
  add_case("pass", base);
  ordered_json field = base;
  field["reports"][0]["successRate"] = "75 %";
  field["reports"][0]["Mistakes"][0]["mistakes"] = {"Bandage not fixed"};
  add_case("field", field);
  ordered_json missing = base;
  // The run posts one report, so repeating the first makes the expectation ask for two, and the
  // second is the one reported missing.
  missing["reports"].push_back(base["reports"][0]);
  add_case("missing", missing);
  ordered_json extra = base;
  // An empty list still gets compared: it expects no reports, so the one that is posted counts as
  // unexpected.
  extra["reports"] = ordered_json::array();
  add_case("extra", extra);
  ordered_json gone = base;
  // Appended behind the seven events of the bundled trace, so it has index 7 and the message
  // refers back to trace[6], the last event that was found.
  gone["trace"].push_back({{"kind", "step_completed"}, {"step", "Nope"}});
  add_case("gone", gone);
  ordered_json order = base;
  // Moves OpenBox from index 1 to index 2, behind an event that it precedes in the run. Both
  // events still occur, so only their order is wrong.
  std::swap(order["trace"][1], order["trace"][2]);
  add_case("order", order);
  ordered_json window = base;
  // The event does occur, but at 17.5 s, outside the window from 0 to 10. The other trace entries
  // are dropped so that nothing else can fail.
  window["trace"] = {{{"kind", "session_ended"}, {"window", {0, 10}}}};
  add_case("window", window);
  ordered_json status = base;
  status["exit"] = 4;
  add_case("status", status);
  add_case("crash", base);
  // The script trainee.json stays behind without an expectation and is not run as a case, which is
  // why the count below is nine.
  fs::remove(assets / "expect.json");  // the bundled script's own case is not one of these

  // The crash: a runner that dies of a segmentation fault for one case.
  const std::string wrapper = dir.write("runner.sh", fmt::format("case \"$*\" in *crash.trainee.json*) kill -SEGV $$;; "
                                                                 "esac\nexec '{}' \"$@\"\n",
                                                                 REHABVR_EXE));
  // The wrapper's shell kills itself when its arguments name the crash script. For other cases
  // exec replaces the shell with the program, so exit statuses and signals reach the test command
  // unchanged.
  const std::string junit = dir / "junit.xml";
  const Result r = rehabvr(fmt::format("test {} -j 4 --runner 'sh {}' --junit {} --work {}", q(lib().string()), wrapper,
                                       q(junit), q(dir / "work")),
                           dir);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto v = verdicts(r.out);
  // An assertion, because v.at() below throws for an id that is not there. The nine are the
  // passing case and the eight failing ones.
  ASSERT_EQ(v.size(), 9u) << r.out;
  EXPECT_EQ(v.at(id("pass")), "PASS") << r.out;
  for (const char* failing : {"field", "missing", "extra", "gone", "order", "window", "status", "crash"})
    EXPECT_EQ(v.at(id(failing)), "FAIL") << failing;
  EXPECT_THAT(r.out, HasSubstr("9 cases: 1 passed, 8 failed"));

  // The field case appears twice: it has two wrong values, and both must be named in the same
  // block.
  const std::vector<std::pair<std::string, std::string>> diffs = {
      {"field", R"(report 1 (final): successRate: expected "75 %", got "100 %")"},
      {"field", R"(report 1 (final): Mistakes[0].mistakes: expected ["Bandage not fixed"], got [])"},
      {"missing", "report 2 (final): missing: expected 2 reports, got 1"},
      {"extra", "report 1 (final): not expected: expected 0 reports, got 1"},
      {"gone", R"(trace[7] {"kind":"step_completed","step":"Nope"}: missing: no such event after trace[6] at 17.5 s)"},
      {"order", R"(trace[2] {"kind":"step_completed","step":"OpenBox","correct":true}: out of order: it occurs at )"},
      {"window", R"(trace[0] {"kind":"session_ended","window":[0,10]}: outside its window: it occurs at 17.5 s)"},
      {"status", "exit status: expected 4, got 0"},
      {"crash", "exit status: expected 0, got signal 11 (Segmentation fault)"},
  };
  for (const auto& [prefix, line] : diffs) {
    const std::string block = block_of(r.out, id(prefix));
    // The leading line break and two spaces require the message to start a line of its own under
    // the case, not merely to occur somewhere in it.
    EXPECT_THAT(block, HasSubstr("\n  " + line)) << prefix << "\n" << r.out;
    EXPECT_THAT(block, HasSubstr("  kept: trace ")) << prefix;
  }
  // One diff line per mismatch: the passing fields of a failing case say nothing.
  EXPECT_THAT(block_of(r.out, id("status")), Not(HasSubstr("report ")));
  // The kept trace of a failing case is there to read.
  const std::regex kept(R"(kept: trace (\S+), log (\S+), stderr)");
  std::smatch m;
  // A named string, because the matches in m point into it and are read after the search.
  const std::string block = block_of(r.out, id("field"));
  ASSERT_TRUE(std::regex_search(block, m, kept));
  EXPECT_THAT(slurp(m[1]), HasSubstr("\"kind\":\"session_ended\""));
  EXPECT_THAT(slurp(m[2]), HasSubstr("info: "));

  // The JUnit file, read by Python's XML parser: one testcase per case, the mismatches
  // as failures and the crash as an error.
  const std::string check = dir.write("junit.py", R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "testsuites", root.tag
suite = root.find("testsuite")
cases = suite.findall("testcase")
failed = sorted(c.get("name") for c in cases if c.find("failure") is not None)
errored = sorted(c.get("name") for c in cases if c.find("error") is not None)
print(len(cases), suite.get("tests"), suite.get("failures"), suite.get("errors"))
print(" ".join(failed))
print(" ".join(errored))
for c in cases:
    float(c.get("time"))
)");
  // The script's own assert and float() calls end Python with a non-zero status when the root tag
  // or a time is wrong, so the status is checked before the printed text.
  const Result parsed = run_process("python3", q(check) + " " + q(junit), dir);
  ASSERT_EQ(parsed.status, 0) << parsed.err << slurp(junit);
  // Nine cases, seven failures and one error: the crash counts as an error here, while the summary
  // line above counts it among the 8 failed. Names carry the scene without its directory, in
  // sorted order.
  EXPECT_EQ(parsed.out,
            "9 9 7 1\n"
            "session:extra session:field session:gone session:missing session:order session:status session:window\n"
            "session:crash\n");
}

TEST_F(TestCommand, UpdateWritesTheExpectationSaysWhatChangedAndThenPasses) {
  // What an author writes first: the run settings (the script does not quit) and a word.
  std::ofstream(assets / "expect.json") << R"({"description": "four steps", "run": {"until": 20}})";
  const std::string lib_arg = q(lib().string());
  // The expectation holds no results yet, so this update has to add them; the exit status is
  // therefore reported as "added" and not as a change from an old value.
  Result r = rehabvr("test " + lib_arg + " --update", dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("updated " + (assets / "expect.json").string()));
  EXPECT_THAT(r.out, HasSubstr("changed: exit: added: 0"));
  ordered_json written = read_json(assets / "expect.json");
  EXPECT_EQ(written["exit"], 0);
  EXPECT_EQ(written["finished"], true);
  ASSERT_EQ(written["reports"].size(), 1u);
  EXPECT_EQ(written["reports"][0]["kind"], "final");
  EXPECT_FALSE(written["reports"][0].contains("DateAndTime")) << "not compared unless given";
  EXPECT_EQ(written["reports"][0]["Mistakes"][0]["correctCount"], 4);

  // The author's own fields must survive the rewrite, since the update fills in results around
  // them.
  EXPECT_EQ(written["description"], "four steps");
  EXPECT_EQ(written["run"]["until"], 20);
  // The case passes as it is.
  r = rehabvr("test " + lib_arg, dir);
  EXPECT_EQ(r.status, 0) << r.out;

  // The trainee now misses the last step: the case fails, and --update says what changes.
  ordered_json script = read_json(assets / "trainee.json");
  // Without its last action the session never reaches its final report, so the run stalls and ends
  // with 4 where the expectation still says 0.
  script["actions"].erase(script["actions"].size() - 1);
  write_json(assets / "trainee.json", script);
  r = rehabvr("test " + lib_arg, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("exit status: expected 0, got 4"));
  r = rehabvr("test " + lib_arg + " --update", dir);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("updated " + (assets / "expect.json").string()));
  EXPECT_THAT(r.out, HasSubstr("changed: exit: 0 -> 4"));
  EXPECT_THAT(r.out, HasSubstr("changed: finished: true -> false"));
  EXPECT_THAT(r.out, HasSubstr("changed: reports: 1 item -> 0"));
  EXPECT_THAT(r.out, HasSubstr("changed: stderr: added: [\"no final report was posted: the runner waits for step "
                               "FixBandage of element 1"));
  // Kept as raw text, not parsed, because it is compared again below to show that a further update
  // leaves every byte alone.
  const std::string updated = slurp(assets / "expect.json");
  EXPECT_THAT(updated, HasSubstr("\"description\": \"four steps\""));
  EXPECT_THAT(updated, HasSubstr("\"run\": {\"until\":20}"));
  r = rehabvr("test " + lib_arg, dir);
  // The case still stalls with 4, but 4 is now what is expected, so the test command itself
  // returns 0.
  EXPECT_EQ(r.status, 0) << r.out;
  // A second update finds nothing to change and leaves the file as it is.
  r = rehabvr("test " + lib_arg + " --update", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("updated")));
  EXPECT_EQ(slurp(assets / "expect.json"), updated);
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F to share one, and
// TestCommand is a fixture.
TEST(TestCommandShards, EveryCaseRunsInExactlyOneShardAndTheFilterPicksCases) {
  TempDir dir;
  const fs::path lib = dir.path() / "lib";
  fs::create_directories(lib / "example");
  fs::copy_file(fs::path(kScenes) / "example.json", lib / "example.json");
  std::set<std::string> all;
  // Five copies of one script differ only in prefix, which makes five cases. They have no
  // expectations until the --update below creates them.
  for (const std::string p : {"a", "b", "c", "d", "e"}) {
    fs::copy_file(fs::path(kScenes) / "example" / "trainee.json", lib / "example" / (p + ".trainee.json"));
    all.insert((lib / "example").string() + ":" + p);
  }
  const Result created = rehabvr("test " + q(lib.string()) + " --update", dir);
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  EXPECT_THAT(created.out, HasSubstr("created " + (lib / "example" / "a.expect.json").string()));
  // A multiset keeps repeats, so a case run by two shards makes the comparison with all fail. A
  // plain set would only reveal cases that were left out.
  std::multiset<std::string> seen;
  // Five cases do not divide evenly by three, so the split is also tried with shards of unequal
  // size.
  for (int i = 1; i <= 3; ++i) {
    const Result r = rehabvr(fmt::format("test {} --shard {}/3", q(lib.string()), i), dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& [id, verdict] : verdicts(r.out)) {
      seen.insert(id);
      EXPECT_EQ(verdict, "PASS");
    }
    EXPECT_THAT(r.out, HasSubstr(fmt::format("(shard {}/3)", i)));
  }
  EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end()));

  // The patterns are quoted to keep the shell from expanding the asterisk. Repeated filters add
  // up: a case runs when one of them matches, giving b and d.
  Result r = rehabvr(fmt::format("test {} --filter '*:b' --filter '*:d'", q(lib.string())), dir);
  EXPECT_EQ(r.status, 0);
  const auto v = verdicts(r.out);
  EXPECT_EQ(v.size(), 2u) << r.out;
  EXPECT_TRUE(v.count((lib / "example").string() + ":b"));
  EXPECT_TRUE(v.count((lib / "example").string() + ":d"));

  // The index runs from 1 to N, so 0/3 and 4/3 fall just outside it; the others have a zero count,
  // no slash or no count.
  for (const char* bad : {"0/3", "4/3", "1/0", "x", "1/"}) {
    r = rehabvr(fmt::format("test {} --shard {}", q(lib.string()), bad), dir);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_THAT(r.err, HasSubstr("--shard must be I/N")) << bad;
  }
  r = rehabvr("test " + q(dir / "nothing-here"), dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("no such file or directory"));
}

TEST(TestCommandSchema, TheExpectationSchemaDescribesTheBundledFiles) {
  TempDir dir;
  const Result r = rehabvr("schema --expect", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto schema = ordered_json::parse(r.out);
  EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
  const auto& props = schema["properties"];
  for (const auto& e : fs::recursive_directory_iterator(kScenes)) {
    const std::string name = e.path().filename().string();
    // ".expect.json" is 12 characters long. The size test must come first: for a shorter name the
    // unsigned subtraction would wrap to a huge position and substr would throw.
    if (name != "expect.json" && (name.size() < 12 || name.substr(name.size() - 12) != ".expect.json")) continue;
    const auto expect = ordered_json::parse(slurp(e.path().string()));
    // Checks top-level keys only; nested fields are not compared with the schema here.
    for (auto it = expect.begin(); it != expect.end(); ++it)
      EXPECT_TRUE(props.contains(it.key())) << e.path() << ": " << it.key();
  }
  // A broken expectation fails its case with the file and the field named.
  const fs::path lib = dir.path() / "lib";
  fs::create_directories(lib / "example");
  fs::copy_file(fs::path(kScenes) / "example.json", lib / "example.json");
  fs::copy_file(fs::path(kScenes) / "example" / "trainee.json", lib / "example" / "trainee.json");
  std::ofstream(lib / "example" / "expect.json") << R"({"reports": [{"kind": "last"}]})";
  const Result bad = rehabvr("test " + q(lib.string()), dir);
  // A faulty expectation counts as a failed case, status 1, unlike the status 2 for bad arguments.
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, HasSubstr("expect.json: reports[0].kind: must be \"interim\" or \"final\""));

  // The page's example is a readable expectation: its case runs and fails on what the
  // example scene does not do, not on the file.
  const std::string page = slurp(kScenes + "/../docs/testing-scenes.md");
  const auto begin = page.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  // The search starts after the 8 characters of the opening fence, or it would find that fence
  // again. With begin at 100 and end at 150 the example is the 42 characters from 108.
  const auto end = page.find("```", begin + 8);
  // Opening the file for writing truncates it, so the page's example replaces the broken
  // expectation of the step before.
  std::ofstream(lib / "example" / "expect.json") << page.substr(begin + 8, end - begin - 8);
  const Result example = rehabvr("test " + q(lib.string()), dir);
  EXPECT_EQ(example.status, 1);
  EXPECT_THAT(example.out, HasSubstr("report 1 (interim): missing: expected 2 reports, got 0")) << example.out;
  // "must be" is the wording of the field error seen above, so its absence shows that the page's
  // example was accepted as an expectation.
  EXPECT_THAT(example.out, Not(HasSubstr("must be")));
}

}  // namespace
}  // namespace rehabvr::test_support
