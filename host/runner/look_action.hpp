#pragma once
// The trainee script's "look" action: turns the head towards a node or a world point
// over a duration (docs/runner.md), so that gaze and photographs can be scripted.
#include "host/runner/trainee_script.hpp"

namespace rehabvr::host::runner {

ActionHandler look_action();

// The head rotation (local to the rig's tracking space, whose world rotation is
// `space`) that looks along the world direction `direction` with no roll: yaw about
// +Y, then pitch (positive looks down). A zero direction gives the identity.
Quat look_rotation(const Quat& space, const Vec3& direction);

}  // namespace rehabvr::host::runner
