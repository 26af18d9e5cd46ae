#pragma once
// What every subcommand shares: the exit statuses, the help text that states them,
// the number validators and how the scene directory and a scene are found.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/runner/session_runner.hpp"

namespace rehabvr::cli {

// The exit statuses of every subcommand (the session runner returns the same ones).
inline constexpr int kExitOk = host::runner::kExitOk;            // done
inline constexpr int kExitFailure = host::runner::kExitFailure;  // the command could not do its work
inline constexpr int kExitBadInput = host::runner::kExitBadInput;  // bad arguments, options or input files

// The "Exit status: ..." paragraph of a subcommand's help: what 0, 1 and 2 mean for it.
std::string exit_status_help(const std::string& ok, const std::string& failure, const std::string& bad_input);

// Number validators: the value must be a finite number (CLI11 lets "inf" and "nan" through
// its range checks), and within the range.
CLI::Validator finite_at_least(double min, const std::string& description);
CLI::Validator finite_above(double min, const std::string& description);
// A whole number from min to max.
CLI::Validator whole_number(long long min, long long max, const std::string& description);

// The scene directory used when --scenes is not given: $REHABVR_SCENES when set; else the
// scenes beside the binary, "scenes" in its own directory (the build tree) or
// "../share/rehabvr/scenes" (after cmake --install). Empty when none exists.
std::string default_scenes_dir();
// The text the help shows for that default.
std::string default_scenes_help();

// A scene given on the command line: a scene name of the scene directory, or the path of a
// scene file (it ends in ".json" or names a directory): then the scene directory is the
// file's directory and the name its file name without ".json".
struct SceneArg {
  std::string name;
  std::string directory;
};
SceneArg resolve_scene(const std::string& given, const std::string& scenes_dir);

// The scene directories at or below `root`: every directory holding scene files (*.json),
// not counting a scene's own directory of assets (SCENE/ beside SCENE.json). Sorted.
std::vector<std::string> scene_directories(const std::string& root);

// Runs a subcommand's work from its CLI11 callback: a status other than 0 ends the
// program with that status; an exception is printed as "rehabvr NAME: what" and ends it
// with kExitFailure (CLI11's own exits pass through). Standard output is flushed first.
void run_subcommand(std::string_view name, const std::function<int()>& work);

// Names of the subcommands of `app`, for the message about an unknown one.
std::string subcommand_names(const CLI::App& app);

}  // namespace rehabvr::cli
