#pragma once
// Trainee-script actions that drive the hands through the physics: a move in a node's
// parent space or the rig's tracking space, a grip that brings thumb and finger tips
// to a gap, and carrying a node along a path (docs/runner.md).
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/math.hpp"
#include "host/runner/trainee_script.hpp"

namespace rehabvr::host::runner {

// Where the positions of an action are given: world space, the moved node's parent
// space, or the tracking space of an XR rig (the centre eye's parent).
struct ScriptSpace {
  enum class Kind { World, Parent, Tracking } kind = Kind::World;
  std::optional<std::string> rig;  // the rig's node for Tracking (default: the scene's first XrRig)

  // Reads the optional keys "space" ("world", "parent", "tracking") and "rig".
  static ScriptSpace read(const nlohmann::json& action);
  // The space's local-to-world matrix for `node`, evaluated anew on every call, so
  // that positions in the space follow the parent or the rig when they move.
  std::function<glm::mat4()> frame_of(ScriptContext& ctx, SceneNode& node) const;
};

// Adds "grip" and "carry".
void add_hand_actions(ActionTable& table);

}  // namespace rehabvr::host::runner
