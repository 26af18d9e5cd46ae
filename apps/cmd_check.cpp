// `rehabvr check SCENE_DIR`: loads every scene of a directory into a fresh World,
// without running a frame, and reports every error the loader finds (and every error
// the scene's components log while they are created).
#include "commands.hpp"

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

constexpr int kExitFailure = 1;
constexpr int kExitErrors = 2;

int check(const std::string& dir, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    std::fprintf(stderr, "rehabvr check: unexpected arguments: %s (see rehabvr check --help)\n", list.c_str());
    return kExitErrors;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene directory given (rehabvr check SCENE_DIR)\n");
    return kExitErrors;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "rehabvr check: the scene directory %s does not exist\n", dir.c_str());
    return kExitErrors;
  }
  host::Registry registry;
  register_all_components(registry);
  const auto result = host::runner::check_scenes(registry, dir);
  if (result.scenes.empty()) {
    std::fprintf(stderr, "rehabvr check: no scene files (*.json) in %s\n", dir.c_str());
    return kExitErrors;
  }
  for (const auto& e : result.errors) std::printf("%s\n", e.c_str());
  for (const auto& w : result.warnings) std::printf("%s\n", w.c_str());
  const std::size_t errors = result.errors.size(), scenes = result.scenes.size(), warnings = result.warnings.size();
  const std::string warned = warnings == 0 ? std::string() : ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  if (errors == 0) {
    std::printf("%zu scene%s in %s: no errors%s\n", scenes, scenes == 1 ? "" : "s", dir.c_str(), warned.c_str());
    return 0;
  }
  std::printf("%zu scene%s in %s: %zu with errors, %zu error%s%s\n", scenes, scenes == 1 ? "" : "s", dir.c_str(),
              result.broken, errors, errors == 1 ? "" : "s", warned.c_str());
  return kExitErrors;
}

}  // namespace

void add_check_command(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("check", "Load every scene of a directory and report every error, running nothing");
  cmd->footer("Exit status: 0 every scene loads cleanly; 2 errors were found (or no scenes); 1 other failures.");
  cmd->allow_extras();
  cmd->add_option("SCENE_DIR", *dir, "Directory of scene files (*.json)")->type_name("SCENE_DIR");
  cmd->callback([dir, cmd] {
    int status = kExitFailure;
    try {
      status = check(*dir, cmd->remaining());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rehabvr check: %s\n", e.what());
      throw CLI::RuntimeError(kExitFailure);
    }
    std::fflush(stdout);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace rehabvr::cli
