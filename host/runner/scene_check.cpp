/*
 * Loads the named scenes one after another and gathers what the loader, the creation log and the
 * configuration checks report into one result. The two public functions differ only in the names
 * they pass: the whole directory or a single scene.
 */
#include "host/runner/scene_check.hpp"

#include <fmt/format.h>

#include "host/audio/microphone.hpp"
#include "host/config_check.hpp"
#include "host/log.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"

namespace rehabvr::host::runner {

namespace {

SceneCheckResult check_named(const Registry& registry, const std::string& directory, std::vector<std::string> names) {
  SceneCheckResult result;
  SceneFiles files(registry, directory);
  result.scenes = std::move(names);
  for (const auto& name : result.scenes) {
    WorldSettings settings;
    settings.scene_directory = directory;
    settings.offline = true;  // a check sends nothing and leaves every outbox alone
    // The scene hears the simulated microphone, as under `rehabvr run`, so that a voice
    // module does not report a missing one.
    std::string mic_error;
    // Declared before the world, so it is destroyed after it.
    const auto microphone = audio::make_microphone("simulated", &mic_error);
    World world(&registry, settings);
    world.provide<audio::Microphone>(microphone.get());
    std::vector<std::string> doubtful;
    std::vector<std::string> found = files.load(world, name, &doubtful);
    for (auto& w : doubtful) result.warnings.push_back("warning: " + w);
    // Errors logged by components are not in the loader's list, so they are picked out of this
    // world's log, which holds this scene's lines alone.
    for (const auto& line : world.log().lines())
      if (line.level == LogLevel::Error)
        found.push_back(fmt::format("{}: while the scene was created: {}", files.path_of(name), line.text));
    for (const auto& f : check_configuration(world, registry)) {
      std::string line = fmt::format("{}: {}", files.path_of(name), f.line());
      if (f.error)
        found.push_back(std::move(line));
      else
        result.warnings.push_back("warning: " + line);
    }
    // Withdrawn before the world and the microphone go out of scope.
    world.provide<audio::Microphone>(nullptr);
    // Counts scenes, not errors: a scene with three errors adds 1 here and 3 to the error list.
    if (!found.empty()) ++result.broken;
    for (auto& e : found) result.errors.push_back(std::move(e));
  }
  return result;
}

}  // namespace

SceneCheckResult check_scenes(const Registry& registry, const std::string& directory) {
  return check_named(registry, directory, SceneFiles(registry, directory).scene_names());
}

SceneCheckResult check_scene(const Registry& registry, const std::string& directory, const std::string& scene_name) {
  return check_named(registry, directory, {scene_name});
}

}  // namespace rehabvr::host::runner
