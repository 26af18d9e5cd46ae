#pragma once
// Checking a scene directory: every scene is loaded into a fresh World of its own,
// without running a frame. Its errors are what the loader finds (unknown types and
// fields, wrong types, dangling references, broken assets) and every error the scene's
// components log while they are created, and what the components' own checks of their
// authored data find (ConfigCheck): a missing required reference is an error. Its
// warnings are the checks' doubtful findings and hooks that can be seen to call
// themselves back.
#include <cstddef>
#include <string>
#include <vector>

namespace rehabvr::host {
class Registry;
}

namespace rehabvr::host::runner {

struct SceneCheckResult {
  std::vector<std::string> scenes;  // scene names checked, sorted
  std::vector<std::string> errors;  // every error, each naming its file
  // Doubtful but loadable (a hook that reaches itself through the operations it
  // calls, findings of the components' own checks that do not fail the check), each
  // naming its file and starting with "warning: "; they do not make a scene broken.
  std::vector<std::string> warnings;
  std::size_t broken = 0;           // scenes with at least one error
};

// The directory must exist (the caller reports a missing one).
SceneCheckResult check_scenes(const Registry& registry, const std::string& directory);
// One scene of the directory (a scene name: its file name without ".json").
SceneCheckResult check_scene(const Registry& registry, const std::string& directory, const std::string& scene_name);

}  // namespace rehabvr::host::runner
