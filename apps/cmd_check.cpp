// `rehabvr check SCENE_DIR|SCENE.json`: loads every scene of every scene directory at or below a directory (or one
// scene file) into a fresh World,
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

// Arguments are judged first, then the path as a file, then as a directory. Usage problems go to
// stderr, while findings and summaries go to stdout. Both end in kExitBadInput, so a caller tells
// them apart by the stream, not by the status.
int check(const std::string& dir, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    std::fprintf(stderr, "rehabvr check: unexpected arguments: %s (see rehabvr check --help)\n", list.c_str());
    return kExitBadInput;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene directory given (rehabvr check SCENE_DIR or SCENE.json)\n");
    return kExitBadInput;
  }
  std::error_code ec;
  host::Registry registry;
  // Suffix for the summary lines: empty for 0, ", 1 warning" for 1, ", 3 warnings" for 3. It
  // brings its own comma so that the formats need no case for zero.
  const auto warned = [](std::size_t w) {
    return w == 0 ? std::string() : ", " + std::to_string(w) + (w == 1 ? " warning" : " warnings");
  };
  // One scene file: that scene of its directory.
  if (std::filesystem::is_regular_file(dir, ec)) {
    const std::filesystem::path file(dir);
    if (file.extension() != ".json") {
      std::fprintf(stderr, "rehabvr check: %s is not a scene file (*.json) or a scene directory\n", dir.c_str());
      return kExitBadInput;
    }
    // The registry is filled before the check that uses it, and after the path has been accepted,
    // so a mistyped path is answered without registering anything.
    register_all_components(registry);
    // For a bare "Wash.json" the parent path is empty and "." takes its place; "scenes/Wash.json"
    // is split into "scenes" and "Wash".
    const std::string parent = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
    const auto result = host::runner::check_scene(registry, parent, file.stem().string());
    for (const auto& e : result.errors) std::printf("%s\n", e.c_str());
    for (const auto& w : result.warnings) std::printf("%s\n", w.c_str());
    const std::size_t e = result.errors.size(), w = result.warnings.size();
    if (e == 0)
      std::printf("%s: no errors%s\n", dir.c_str(), warned(w).c_str());
    else
      std::printf("%s: %zu error%s%s\n", dir.c_str(), e, e == 1 ? "" : "s", warned(w).c_str());
    return e == 0 ? kExitOk : kExitBadInput;
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "rehabvr check: the scene directory %s does not exist\n", dir.c_str());
    return kExitBadInput;
  }
  // The directory given is itself in this list when it holds JSON files, so a plain scene
  // directory and a tree of them take the same path from here.
  const std::vector<std::string> dirs = scene_directories(dir);
  if (dirs.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene files (*.json) in %s\n", dir.c_str());
    return kExitBadInput;
  }
  register_all_components(registry);
  std::size_t errors = 0, warnings = 0, scenes = 0, broken = 0;
  for (const auto& d : dirs) {
    const auto result = host::runner::check_scenes(registry, d);
    for (const auto& e : result.errors) std::printf("%s\n", e.c_str());
    // Warnings (each line starts with "warning: ") do not change the exit status.
    for (const auto& w : result.warnings) std::printf("%s\n", w.c_str());
    // With 3 scenes, of which 1 is broken by 2 errors, the line reads "3 scenes in DIR: 1 with
    // errors, 2 errors". Broken counts scenes and e counts messages, so the two can differ.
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
  // For a single directory the line printed in the loop is already the total.
  if (dirs.size() > 1) {
    if (errors == 0)
      std::printf("%zu scenes in %zu scene directories under %s: no errors%s\n", scenes, dirs.size(), dir.c_str(),
                  warned(warnings).c_str());
    else
      std::printf("%zu scenes in %zu scene directories under %s: %zu with errors, %zu error%s%s\n", scenes, dirs.size(),
                  dir.c_str(), broken, errors, errors == 1 ? "" : "s", warned(warnings).c_str());
  }
  // The status rests on the sum over all directories: the loop does not stop at the first bad one,
  // and a later clean directory cannot hide its errors.
  return errors == 0 ? kExitOk : kExitBadInput;
}

}  // namespace

void add_check_command(CLI::App& app) {
  // CLI11 writes the parsed text into this string and the callback reads it after this function
  // has returned. The callback's copy of the shared pointer keeps it alive until then.
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "check",
      "Load every scene of every scene directory at or below a directory (or one scene file) and report every error "
      "and warning, running nothing");
  cmd->footer(
      "A scene directory holds scene files (*.json); SCENE/ beside SCENE.json holds that scene's assets and\n"
      "is not searched. Each scene directory is named with its result, then the total. Given a scene file, that\n"
      "scene alone is checked. Warnings (authored data that loads but probably cannot work: a hook argument naming\n"
      "a step, gate or teleport station the scene does not have, a trigger volume whose collider is not a trigger,\n"
      "a snap zone no object can match) do not change the exit status. Nothing is sent and no outbox is touched.\n" +
      exit_status_help("every scene loads cleanly", "other failures", "errors were found, or there are no scenes"));
  // Surplus arguments are kept in remaining() instead of failing the parse, so check can list them
  // and return kExitBadInput itself. The option below is not marked required either, which is why
  // check handles an empty path.
  cmd->allow_extras();
  cmd->add_option("SCENE_DIR", *dir,
                  "Directory of scene files (*.json), a directory above scene directories, or one scene file")
      ->type_name("SCENE_DIR|SCENE.json");
  cmd->callback([dir, cmd] { run_subcommand("check", [&] { return check(*dir, cmd->remaining()); }); });
}

}  // namespace rehabvr::cli
