/*
 * Gives the subcommands their exit status text, their number validators, the search for scenes and
 * the wrapper that turns a command's result into the program's exit status. Both finite-number
 * validators are built by one helper that differs in whether the bound itself passes. The default
 * scene directory comes from the environment first, then from the location of the running binary.
 * Scene directories are found by a recursive walk that tests a directory's JSON files before it
 * goes deeper. Nothing is cached, so a later call sees changes to the environment or the disk.
 */
#include "cli_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace rehabvr::cli {

namespace fs = std::filesystem;

std::string exit_status_help(const std::string& ok, const std::string& failure, const std::string& bad_input) {
  return "Exit status: " + std::to_string(kExitOk) + " " + ok + "; " + std::to_string(kExitFailure) + " " + failure +
         "; " + std::to_string(kExitBadInput) + " " + bad_input + " (also for bad arguments).";
}

namespace {

CLI::Validator finite_number(double min, bool inclusive, const std::string& description) {
  return CLI::Validator(
      [min, inclusive, description](std::string& text) -> std::string {
        double v = 0;
        // NaN compares false with any bound, so the range test alone would let it through;
        // isfinite has to come first. With min 0, the text "0" passes when inclusive is true and
        // is refused when it is false.
        if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v) || (inclusive ? v < min : v <= min))
          return "must be " + description + ", not \"" + text + "\"";
        return {};
      },
      description);
}

}  // namespace

CLI::Validator finite_at_least(double min, const std::string& description) {
  return finite_number(min, true, description);
}
CLI::Validator finite_above(double min, const std::string& description) {
  return finite_number(min, false, description);
}

CLI::Validator whole_number(long long min, long long max, const std::string& description) {
  return CLI::Validator(
      [min, max, description](std::string& text) -> std::string {
        long long v = 0;
        if (!CLI::detail::lexical_cast(text, v) || v < min || v > max)
          return "must be " + description + " from " + std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                 text + "\"";
        return {};
      },
      description);
}

namespace {

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An empty path stands for a failed link read; default_scenes_dir then gives up instead of
  // searching relative to the working directory.
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::string default_scenes_dir() {
  // An empty variable counts as unset. A non-empty one wins without a look at the disk, unlike the
  // candidates below, which must be directories.
  if (const char* env = std::getenv("REHABVR_SCENES"); env && *env) return env;
  const fs::path dir = executable_dir();
  if (dir.empty()) return {};
  std::error_code ec;
  for (const fs::path& candidate : {dir / "scenes", dir / ".." / "share" / "rehabvr" / "scenes"})
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
  return {};
}

std::string default_scenes_help() {
  const std::string found = default_scenes_dir();
  return "Scene directory (default: $REHABVR_SCENES, else the scenes installed beside the binary; now " +
         (found.empty() ? std::string("none found") : found) + ")";
}

SceneArg resolve_scene(const std::string& given, const std::string& scenes_dir) {
  const fs::path p(given);
  // "scenes/Wash.json" gives name "Wash" in "scenes", "Wash.json" gives "Wash" in ".", and a bare
  // "Wash" stays a name looked up in scenes_dir.
  if (p.extension() == ".json" || given.find('/') != std::string::npos) {
    const fs::path parent = p.parent_path();
    return {p.stem().string(), parent.empty() ? std::string(".") : parent.string()};
  }
  return {given, scenes_dir};
}

namespace {

// Below the directory given, a directory counts when one of its JSON files mentions
// "nodes" (data files such as a minigame sequence do not); the directory given itself
// counts with any JSON file, so that a broken scene there is reported.
bool holds_json_files(const fs::path& dir, bool given) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".json" || !e.is_regular_file(ec)) continue;
    if (given) return true;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\"nodes\"") != std::string::npos) return true;
  }
  return false;
}

void collect(const fs::path& dir, std::vector<std::string>& out, int depth) {
  if (depth > 32) return;  // a loop of links ends here
  if (holds_json_files(dir, depth == 0)) out.push_back(dir.string());
  std::error_code ec;
  std::vector<fs::path> subdirs;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_directory(ec)) continue;
    // SCENE/ beside SCENE.json holds that scene's assets and scripts, not scenes.
    fs::path scene_file = e.path();
    // += appends to the last path component without a separator, so "demo/Wash" becomes
    // "demo/Wash.json".
    scene_file += ".json";
    if (fs::is_regular_file(scene_file, ec)) continue;
    subdirs.push_back(e.path());
  }
  std::sort(subdirs.begin(), subdirs.end());
  for (const auto& s : subdirs) collect(s, out, depth + 1);
}

}  // namespace

std::vector<std::string> scene_directories(const std::string& root) {
  std::vector<std::string> out;
  collect(fs::path(root), out, 0);
  // The walk lists a parent's whole subtree before the next sibling: a, a/c, a-b. Sorting the full
  // strings gives a, a-b, a/c, since '-' sorts before '/'.
  std::sort(out.begin(), out.end());
  return out;
}

std::string subcommand_names(const CLI::App& app) {
  std::string names;
  // The filter that accepts everything matters: without one, CLI11 returns just the subcommands
  // parsed from the command line.
  for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

void run_subcommand(std::string_view name, const std::function<int()>& work) {
  int status = kExitFailure;
  try {
    status = work();
  } catch (const CLI::RuntimeError&) {
    // CLI::RuntimeError is a std::exception too, so it must be caught before the general handler,
    // which would print a message and replace its status with kExitFailure.
    throw;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "rehabvr %.*s: %s\n", static_cast<int>(name.size()), name.data(), e.what());
    throw CLI::RuntimeError(kExitFailure);
  }
  std::fflush(stdout);
  if (status != kExitOk) throw CLI::RuntimeError(status);
}

}  // namespace rehabvr::cli
