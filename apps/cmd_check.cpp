// `rehabvr check SCENE_DIR`: loads every scene of every scene directory at or below a directory into a fresh World,
// without running a frame, and reports every error the loader finds (and every error
// the scene's components log while they are created, and what the components' own
// checks of their authored data find).
#include "commands.hpp"

#include "cli_support.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/runner/scene_check.hpp"

namespace rehabvr::cli {

namespace {

int check(const std::string& dir, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    std::fprintf(stderr, "rehabvr check: unexpected arguments: %s (see rehabvr check --help)\n", list.c_str());
    return kExitBadInput;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene directory given (rehabvr check SCENE_DIR)\n");
    return kExitBadInput;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "rehabvr check: the scene directory %s does not exist\n", dir.c_str());
    return kExitBadInput;
  }
  const std::vector<std::string> dirs = scene_directories(dir);
  if (dirs.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene files (*.json) in %s\n", dir.c_str());
    return kExitBadInput;
  }
  host::Registry registry;
  register_all_components(registry);
  const auto warned = [](std::size_t w) {
    return w == 0 ? std::string() : ", " + std::to_string(w) + (w == 1 ? " warning" : " warnings");
  };
  std::size_t errors = 0, warnings = 0, scenes = 0, broken = 0;
  for (const auto& d : dirs) {
    const auto result = host::runner::check_scenes(registry, d);
    for (const auto& e : result.errors) std::printf("%s\n", e.c_str());
    // Warnings (each line starts with "warning: ") do not change the exit status.
    for (const auto& w : result.warnings) std::printf("%s\n", w.c_str());
    const std::size_t n = result.scenes.size(), e = result.errors.size(), w = result.warnings.size();
    if (e == 0)
      std::printf("%zu scene%s in %s: no errors%s\n", n, n == 1 ? "" : "s", d.c_str(), warned(w).c_str());
    else
      std::printf("%zu scene%s in %s: %zu with errors, %zu error%s%s\n", n, n == 1 ? "" : "s", d.c_str(), result.broken,
                  e, e == 1 ? "" : "s", warned(w).c_str());
    errors += e;
    warnings += w;
    scenes += n;
    broken += result.broken;
  }
  if (dirs.size() > 1) {
    if (errors == 0)
      std::printf("%zu scenes in %zu scene directories under %s: no errors%s\n", scenes, dirs.size(), dir.c_str(),
                  warned(warnings).c_str());
    else
      std::printf("%zu scenes in %zu scene directories under %s: %zu with errors, %zu error%s%s\n", scenes, dirs.size(),
                  dir.c_str(), broken, errors, errors == 1 ? "" : "s", warned(warnings).c_str());
  }
  return errors == 0 ? kExitOk : kExitBadInput;
}

}  // namespace

void add_check_command(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "check",
      "Load every scene of every scene directory at or below a directory and report every error, running nothing");
  cmd->footer(
      "A scene directory holds scene files (*.json); SCENE/ beside SCENE.json holds that scene's assets and\n"
      "is not searched. Each scene directory is named with its result, then the total.\n" +
      exit_status_help("every scene loads cleanly", "other failures", "errors were found, or there are no scenes"));
  cmd->allow_extras();
  cmd->add_option("SCENE_DIR", *dir, "Directory of scene files (*.json), or a directory above scene directories")
      ->type_name("SCENE_DIR");
  cmd->callback([dir, cmd] { run_subcommand("check", [&] { return check(*dir, cmd->remaining()); }); });
}

}  // namespace rehabvr::cli
