// What every subcommand shares, run as processes: the unknown subcommand, the exit
// statuses in every help, numbers checked by the parser, a scene given by name or by
// path, check over a tree of scene directories, and where the bundled scenes are found
// (beside the binary, after cmake --install, or through REHABVR_SCENES).
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

using rehabvr::test_support::kScenes;
using rehabvr::test_support::q;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;

// Runs `exe args` with `env` ("NAME=value ..." or "") in front; REHABVR_SCENES is unset first.
Result run(const std::string& exe, const std::string& args, const TempDir& dir, const std::string& env = "") {
  // The option comes before the assignments because env accepts its options only ahead of them.
  // Unsetting the variable keeps a value from the developer's shell from deciding which scenes are
  // found, while one passed in env still takes effect.
  return rehabvr::test_support::run_process(exe, args, dir, "-u REHABVR_SCENES " + env);
}

// Kept by hand and used by the two tests below. A subcommand that is added to the program but not
// here goes unchecked without any test failing.
const std::vector<std::string> kSubcommands = {"run",      "check",    "schema", "receive", "demo", "stream",
                                               "classify", "snapshot", "outbox", "listen",  "new"};

TEST(CommandLine, AnUnknownSubcommandIsNamedWithTheKnownOnes) {
  TempDir dir;
  const Result r = rehabvr("frobnicate example", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("unknown subcommand \"frobnicate\""));
  // The message has to list the known subcommands, so that a mistyped name can be corrected
  // without opening the help.
  for (const auto& name : kSubcommands) EXPECT_THAT(r.err, HasSubstr(name)) << name;
  EXPECT_EQ(rehabvr("", dir).status, 2);  // no subcommand at all
}

TEST(CommandLine, EveryHelpStatesTheExitStatuses) {
  TempDir dir;
  // The two commands nested under stream have helps of their own and are not in kSubcommands, so
  // they are put in by hand next to the top-level help.
  std::vector<std::string> helps = {"--help", "stream send --help", "stream receive --help"};
  for (const auto& name : kSubcommands) helps.push_back(name + " --help");
  for (const auto& args : helps) {
    const Result r = rehabvr(args, dir);
    EXPECT_EQ(r.status, 0) << args;
    // The three patterns fix the shape "Exit status: 0 ...; 1 ...; 2 ..." and leave the wording
    // after each number free. A help that separates the statuses in another way fails.
    EXPECT_THAT(r.out, HasSubstr("Exit status: 0 ")) << args;
    EXPECT_THAT(r.out, HasSubstr("; 1 ")) << args;
    EXPECT_THAT(r.out, HasSubstr("; 2 ")) << args;
  }
}

TEST(CommandLine, NumbersAreCheckedBeforeAnythingRuns) {
  TempDir dir;
  struct Case {
    std::string args, err;
  };
  // The values inf and nan deserve their own cases: common number parsers accept both, and nan
  // makes every ordered comparison false, so a test like "value <= 0" does not reject it. Zero
  // depends on the option: --until and listen --seconds take it, --fps and --keep-alive do not.
  // Port 70000 lies beyond the largest port, 65535. Where a case gives just the option's name, the
  // wording of the message is left open.
  const std::vector<Case> cases = {
      {"run example --fps 0", "--fps: must be a number of frames per second above 0, not \"0\""},
      {"run example --fps fast", "--fps: must be a number of frames per second above 0, not \"fast\""},
      {"run example --fps inf", "--fps: must be"},
      {"run example --fps nan", "--fps: must be"},
      {"run example --until -2", "--until: must be a scene time of 0 or more seconds, not \"-2\""},
      {"run example --until soon", "--until: must be"},
      {"run example --end-wait -1", "--end-wait: must be 0 or more seconds"},
      {"snapshot example --at -1 --out x.png", "--at: must be a scene time of 0 or more seconds"},
      {"snapshot example --at 1 --out x.png --width 0", "--width"},
      {"snapshot example --at 1 --out x.png --height 9000", "--height"},
      {"snapshot example --at 1 --out x.png --width 1.5", "--width"},
      {"receive --port 70000", "--port"},
      {"receive --count -1", "--count"},
      {"stream send --port 70000 a.jpg", "--port"},
      {"stream receive --tick-ms 0", "--tick-ms"},
      {"stream receive --seconds nan", "--seconds: must be a number of seconds above 0"},
      {"listen --seconds -1", "--seconds: must be 0 (no limit) or more seconds"},
      {"listen --keep-alive 0", "--keep-alive: must be a number of seconds above 0"},
      {"demo --fps 0", "--fps"},
  };
  for (const auto& c : cases) {
    const Result r = rehabvr(c.args, dir);
    // Wrong numbers count as wrong use and give status 2, whichever subcommand they are given to.
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args;
  }
}

TEST(CommandLine, RunTakesASceneNameOrThePathOfASceneFile) {
  TempDir dir;
  const std::string trace_a = dir / "a.jsonl", trace_b = dir / "b.jsonl";
  // The first form: a bare name, looked up in the directory given with --scenes.
  Result r = rehabvr("run example --scenes " + q(kScenes) + " --until 0.2 --trace " + q(trace_a), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The second form: the path of the file, with no --scenes at all, so the path by itself has to
  // be enough.
  r = rehabvr("run " + q(kScenes + "/example.json") + " --until 0.2 --trace " + q(trace_b), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Equal traces show that both forms load the same scene and that the way it was named leaves no
  // mark in the trace.
  EXPECT_EQ(slurp(trace_a), slurp(trace_b));
  // A path relative to the working directory.
  const std::string relative =
      fmt::format("cd {} && env -u REHABVR_SCENES {} run example.json --until 0.1 >/dev/null 2>{}", q(kScenes),
                  q(REHABVR_EXE), q(dir / "err.txt"));
  // std::system gives 0 only if the shell ends with 0, so a failed cd counts as a failure too. The
  // command changes directory before it starts the program and opens err.txt, so those two paths
  // must not be relative ones.
  EXPECT_EQ(std::system(relative.c_str()), 0) << slurp(dir / "err.txt");
  // A path to a file that is not there names it.
  r = rehabvr("run " + q(dir / "missing.json") + " --until 0.1", dir);
  // Nothing was written under this name, and the message has to give the file as the user named
  // it.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("missing.json: no such scene file"));
}

TEST(CommandLine, CheckGoesThroughEverySceneDirectoryBelowAndNamesEach) {
  TempDir dir;
  const std::string good = slurp(kScenes + "/example.json");
  // The file top.json makes the directory "top" beside it the scene's own, which is why the
  // trainee.json below must not be taken for a scene.
  dir.write("tree/top.json", good);
  dir.write("tree/top/trainee.json", "{\"actions\": []}");  // a scene's own directory: not a scene
  dir.write("tree/a/one.json", good);
  // Two levels down, so looking at the direct subdirectories alone would miss it.
  dir.write("tree/a/deeper/two.json", good);
  const std::string broken = dir.write("tree/b/broken.json", "{\"nodes\": [");
  // A directory without scenes is passed over when it lies below the one being checked, although
  // the same directory given as the argument is refused.
  fs::create_directories(dir / "tree/empty");
  const Result r = rehabvr("check " + q(dir / "tree"), dir);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // The colon right after the path keeps the line for "tree" from being met by the one for
  // "tree/a".
  EXPECT_THAT(r.out, HasSubstr("1 scene in " + (dir / "tree") + ": no errors\n"));
  EXPECT_THAT(r.out, HasSubstr("1 scene in " + (dir / "tree/a") + ": no errors\n"));
  EXPECT_THAT(r.out, HasSubstr("1 scene in " + (dir / "tree/a/deeper") + ": no errors\n"));
  EXPECT_THAT(r.out, HasSubstr(broken + ": not valid JSON"));
  // The broken file counts as one scene of its directory and leaves the results of the other
  // directories untouched.
  EXPECT_THAT(r.out, HasSubstr("1 scene in " + (dir / "tree/b") + ": 1 with errors, 1 error\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("trainee")));
  // Neither a result nor a warning may mention the empty directory. The word occurs nowhere else
  // in the paths, so a plain search is enough.
  EXPECT_THAT(r.out, Not(HasSubstr("empty")));
  EXPECT_THAT(r.out,
              HasSubstr("4 scenes in 4 scene directories under " + (dir / "tree") + ": 1 with errors, 1 error\n"));
}

TEST(CommandLine, CheckOfTheBundledScenesCoversEveryDirectory) {
  TempDir dir;
  const Result r = rehabvr("check " + q(kScenes), dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The empty string stands for the top directory itself. A new scene directory is not noticed by
  // this list and has to be added.
  for (const char* sub : {"", "/demo", "/linear", "/minigames", "/panel_check", "/session", "/voice"})
    EXPECT_THAT(r.out, HasSubstr(" in " + kScenes + sub + ": no errors\n")) << sub;
  // A directory that lies within a scene's own directory must not be reported as a scene
  // directory.
  EXPECT_THAT(r.out, Not(HasSubstr("WoundDressing/materials")));
}

TEST(CommandLine, TheScenesAreFoundBesideTheBinaryOrThroughTheEnvironment) {
  TempDir dir;
  // In the build tree: the scenes link beside the binary.
  Result r = rehabvr("run example --until 0.1", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  r = rehabvr("run --help", dir);
  EXPECT_THAT(r.out, HasSubstr("REHABVR_SCENES"));
  // REHABVR_SCENES replaces it.
  dir.write("mine/only_here.json", slurp(kScenes + "/example.json"));
  // The scene only_here was written to this directory under a name not used among the bundled
  // scenes, so finding it shows that the variable was followed.
  r = rehabvr("run only_here --until 0.1", dir, "REHABVR_SCENES=" + q(dir / "mine"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The counterpart: example is among the bundled scenes but not in "mine". Being refused shows
  // that the variable replaces the default directory and is not searched in addition to it.
  r = rehabvr("run example --until 0.1", dir, "REHABVR_SCENES=" + q(dir / "mine"));
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("example.json: no such scene file"));
}

TEST(CommandLine, AnInstalledBinaryRunsItsInstalledScenes) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  // Standard error is sent to the same file after standard output has been redirected; in the
  // other order it would miss the file. The log is printed if the installation fails.
  const std::string install = fmt::format("{} --install {} --prefix {} >{} 2>&1", q(REHABVR_CMAKE),
                                          q(REHABVR_BUILD_DIR), q(prefix), q(dir / "install.txt"));
  ASSERT_EQ(std::system(install.c_str()), 0) << slurp(dir / "install.txt");
  const std::string exe = prefix + "/bin/rehabvr";
  // These checks fix the installed layout, bin/ next to share/rehabvr/scenes/, before anything is
  // run. The last one looks inside a scene's own directory, so installing the scene files alone is
  // not enough.
  ASSERT_TRUE(fs::is_regular_file(exe));
  ASSERT_TRUE(fs::is_regular_file(prefix + "/share/rehabvr/scenes/example.json"));
  ASSERT_TRUE(fs::is_regular_file(prefix + "/share/rehabvr/scenes/demo/WoundDressing/trainee.json"));
  // Nothing of the source tree is used: run from elsewhere, with the source scenes out of reach.
  const Result r = run(exe, "run example --script " + q(prefix + "/share/rehabvr/scenes/example/trainee.json"), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The same line as in the build tree, which shows that the installed scene and its script work
  // together.
  EXPECT_THAT(r.out, HasSubstr("Button: touch 1 by"));
  const Result help = run(exe, "run --help", dir);
  // The help has to give the directory below the prefix, written without "." or ".." steps, hence
  // the normalised form on this side.
  EXPECT_THAT(help.out, HasSubstr(fs::path(prefix + "/share/rehabvr/scenes").lexically_normal().string()));
  // If the path of the source scenes appeared here, the installed program would still depend on
  // the tree it was built from.
  EXPECT_THAT(help.out, Not(HasSubstr(kScenes)));
}

}  // namespace
