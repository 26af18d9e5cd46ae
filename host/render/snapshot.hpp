#pragma once
// Snapshots: a scene run headless up to a scene time, then one picture of what a camera
// sees written as a PNG file (`rehabvr snapshot`). Authors use it to check a scene.
//
// The camera: the node named by `camera_node` (a node name or a path from a root), or by
// default the XR rig's centre eye. A node without a Camera component is seen from with a
// default camera (60 degrees vertical field of view) at its pose.
//
// Exit status (as the session runner's): 0 the picture was written; 2 bad input (options,
// the scene, the script, the launch record, no such camera node); 1 any other failure
// (rendering not available, the file cannot be written).
#include <iosfwd>
#include <string>

#include "host/runner/session_runner.hpp"

namespace rehabvr::host {
class Registry;
class World;
}// namespace rehabvr::host

namespace rehabvr::host::render {

struct SnapshotOptions {
  runner::RunOptions run;    // scene, scene directory, script, launch record; `until` is set from `at`
  double at = 0.0;           // scene time of the picture, seconds (the last frame at or before it)
  std::string out;           // PNG file written
  int width = 854;
  int height = 480;
  std::string camera_node;   // empty: the XR rig's centre eye
};

class Camera;

// The camera a snapshot sees from (see above): the node's Camera, or a default camera
// made at the node's pose. Throws std::invalid_argument saying why when there is no such node.
const Camera& snapshot_camera(World& world, const std::string& camera_node);

// Runs the scene, renders, writes the PNG. Log lines of the run go to `log_out`, errors
// (each line starting with "rehabvr snapshot: ") to `err_out`.
int take_snapshot(const Registry& registry, SnapshotOptions options, std::ostream& log_out, std::ostream& err_out);

}  // namespace rehabvr::host::render
