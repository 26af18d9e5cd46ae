// The schema against the loader: every bundled scene is valid under `rehabvr schema`
// (checked by Debian's python3-jsonschema), a broken scene gets a precise message from
// the validator and is refused by the loader too; `rehabvr check` reports what the
// components' own checks find.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using rehabvr::test_support::q;
using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

// The tests build shell commands, run them through shell() and judge the exit status and the
// captured text. Two of them first have the program write its schema, then pass it with scene
// files to Python's jsonschema module. The broken-scene test also runs the check command on the
// same file, so both have to refuse it. The last test uses the check command alone and compares
// the wording of its messages.
const std::string kBundledScenes = REHABVR_SCENES_DIR;
constexpr const char* kValidator = "/usr/bin/python3";

// A status of -1 means the command did not exit normally; no real exit status has that value.
struct ShellResult {
  int status = -1;
  std::string out;
};

// Both output streams go to one out.txt, which each call overwrites, so the text is read back
// before returning. Input comes from /dev/null, so a command cannot hang waiting for it.
ShellResult shell(const std::string& command, const TempDir& dir) {
  const std::string out = dir / "out.txt";
  const int raw = std::system(fmt::format("{} >'{}' 2>&1 </dev/null", command, out).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
}

// Writes the schema into the directory and returns its path.
std::string write_schema(const TempDir& dir) {
  std::string path = dir / "schema.json";
  const ShellResult r = shell(fmt::format("'{}' schema --output {}", REHABVR_EXE, q(path)), dir);
  // The ASSERT macros return without a value, so a function that returns a path has to use EXPECT;
  // the test goes on after a failure here.
  EXPECT_EQ(r.status, 0) << r.out;
  return path;
}

ShellResult validate(const std::vector<std::string>& files, const std::string& schema, const TempDir& dir) {
  std::string args;
  for (const auto& f : files) args += " -i " + q(f);
  // The doubled braces come out of fmt as {error.message}, which the validator fills in itself.
  // The newline inside the quotes puts each message on its own line.
  return shell(fmt::format("{} -m jsonschema --error-format '{{error.message}}\n'{} {}", kValidator, args, q(schema)),
               dir);
}

TEST(SceneSchema, EveryBundledSceneIsValid) {
  TempDir dir;
  const std::string schema = write_schema(dir);
  std::vector<std::string> scenes;
  for (const auto& e : fs::recursive_directory_iterator(kBundledScenes)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    std::ifstream in(e.path());
    // With exceptions turned off, unreadable JSON gives a discarded value that is not an object,
    // so the next test passes over it.
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_object() && doc.contains("nodes")) scenes.push_back(e.path().string());  // not trainee scripts
  }
  // Shows that the walk found scenes, so the empty output expected below is not the result of an
  // empty list.
  ASSERT_GE(scenes.size(), 5u);
  const ShellResult r = validate(scenes, schema, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(SceneSchema, ABrokenSceneGetsAPreciseMessageAndTheLoaderRefusesIt) {
  struct Case {
    const char* component;
    const char* message;
  };
  // Each component breaks one rule: an unknown key, an unknown type, a wrong value type, a short
  // array, a missing key.
  const Case cases[] = {
      {R"({"type": "TouchCounter", "Delayd": 2})", "Additional properties are not allowed ('Delayd' was unexpected)"},
      {R"({"type": "Cube"})", "'Cube' is not one of ["},
      {R"({"type": "TouchCounter", "enabled": "yes"})", "'yes' is not of type 'boolean'"},
      {R"({"type": "Collider", "center": [0, 1]})", "[0, 1] is too short"},
      {R"({"type": "TouchCounter", "onTouch": [{"operation": "Say"}]})", "'target' is a required property"},
  };
  TempDir dir;
  const std::string schema = write_schema(dir);
  for (const Case& c : cases) {
    // The check command reads the whole directory, so it is emptied to leave one broken scene per
    // case.
    fs::remove_all(dir / "scenes");
    fs::create_directories(dir / "scenes");
    // The component is an argument, not part of the format, so its own braces stay as written.
    const std::string scene = dir.write(
        "scenes/broken.json", fmt::format(R"({{"nodes": [{{"name": "N", "components": [{}]}}]}})", c.component));
    const ShellResult v = validate({scene}, schema, dir);
    EXPECT_EQ(v.status, 1) << c.component;
    EXPECT_THAT(v.out, HasSubstr(c.message)) << c.component;
    // This is the validator's general message for a failed anyOf, which would not name the actual
    // mistake.
    EXPECT_THAT(v.out, ::testing::Not(HasSubstr("is not valid under any of the given schemas"))) << c.component;
    const ShellResult check = shell(fmt::format("'{}' check {}", REHABVR_EXE, q(dir / "scenes")), dir);
    EXPECT_EQ(check.status, 2) << c.component << "\n" << check.out;
  }
}

TEST(CheckCommand, ReportsMissingRequiredReferencesWithFileNodeComponentAndField) {
  TempDir dir;
  // Door/Zone exists, so colls resolves and anim is the reference Door lacks. Manager sets neither
  // GM nor mainKroky.
  const std::string scene = dir.write("scenes/s.json", R"({"nodes": [
      {"name": "Manager", "components": [{"type": "ProgressManagerTesting"}]},
      {"name": "Door", "children": [{"name": "Zone"}], "components": [{"type": "TriggerStay_v2", "colls": ["Door/Zone"]}]}]})");
  const ShellResult r = shell(fmt::format("'{}' check {}", REHABVR_EXE, q(dir / "scenes")), dir);
  EXPECT_EQ(r.status, 2) << r.out;
  // The closing newline in the expected text pins the end of the message too.
  EXPECT_THAT(r.out, HasSubstr(scene + ": Manager (ProgressManagerTesting).GM: required reference is not set\n"));
  EXPECT_THAT(r.out, HasSubstr(scene + ": Door (TriggerStay_v2).anim: required reference is not set\n"));
  EXPECT_THAT(r.out,
              HasSubstr("warning: " + scene + ": Manager (ProgressManagerTesting).mainKroky: the list is empty\n"));
}

}  // namespace
