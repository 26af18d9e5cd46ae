/*
 * Runs a scene headless up to a scene time, draws one frame and writes it as a PNG. Options are
 * checked before a session exists; then the session is stepped to its end, a camera is chosen, the
 * picture is drawn into a byte buffer, the session is finished and the buffer is written. The
 * order matters: camera and renderer work on the live world, so drawing comes before finish(),
 * while the file needs only the buffer.
 */
#include "host/render/snapshot.hpp"

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "host/render/camera.hpp"
#include "host/render/renderer.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::host::render {

namespace {

constexpr const char* kPrefix = "rehabvr snapshot: ";

// The node the picture is taken from, or nullptr with `why` set.
SceneNode* camera_node(World& world, const std::string& name, std::string& why) {
  // A match by node name wins over the same text read as a path.
  if (!name.empty()) {
    SceneNode* n = world.find(name);
    if (!n) n = world.find_path(name);
    if (!n) why = fmt::format("no node \"{}\" for --camera in the scene", name);
    return n;
  }
  // A rig whose centre eye cannot be had ends the search with the rig's own reason; the lookup by
  // name below serves scenes without an XrRig component.
  if (auto* rig = world.find_component<XrRig>()) {
    try {
      return &rig->center_eye();
    } catch (const std::exception& e) {
      why = e.what();
      return nullptr;
    }
  }
  if (SceneNode* eye = world.find(XrRig::kCenterEyeName)) return eye;
  why = "the scene has no XR rig with a centre eye (give a node with --camera)";
  return nullptr;
}

}  // namespace

// The reference points into the world, so it is valid only while the camera's node lives. For a
// node without a Camera, each call adds another node to the world.
const Camera& snapshot_camera(World& world, const std::string& name) {
  std::string why;
  SceneNode* node = camera_node(world, name, why);
  if (!node) throw std::invalid_argument(why);
  if (const Camera* camera = node->get_component<Camera>()) return *camera;
  // Seen from a default camera at the node's pose.
  SceneNode& stand_in = world.create_node(node->name());
  stand_in.set_position(node->position());
  stand_in.set_rotation(node->rotation());
  return stand_in.add_component<Camera>();
}

int take_snapshot(const Registry& registry, SnapshotOptions o, std::ostream& log_out, std::ostream& err_out) {
  const auto fail = [&](int status, const std::string& message) {
    err_out << kPrefix << message << "\n";
    return status;
  };
  // NaN compares false with 0, so it takes isfinite() to reject it.
  if (!std::isfinite(o.at) || o.at < 0)
    return fail(runner::kExitBadInput, "--at must be a scene time of 0 or more seconds");
  if (o.width < 1 || o.width > kMaxPictureSide || o.height < 1 || o.height > kMaxPictureSide)
    return fail(runner::kExitBadInput, fmt::format("--width and --height must be 1..{} pixels, not {}x{}",
                                                   kMaxPictureSide, o.width, o.height));
  if (o.out.empty()) return fail(runner::kExitBadInput, "no --out file given");

  o.run.until = o.at;
  o.run.realtime = false;
  o.run.message_prefix = kPrefix;
  runner::SessionRunner session(registry, o.run);
  session.set_output(log_out, err_out);
  int status = session.prepare();
  if (status != runner::kExitOk) return status;
  while (session.step()) {
  }
  World& world = session.world();
  if (session.script() && session.script()->failed()) return session.finish();
  // With frames of 0.02 s and --at 1, a full run ends later than 0.98 s; a world time of 0.5 s
  // means it ended early. The 1e-9 absorbs rounding.
  if (world.time() + 1e-9 < o.at - world.frame_duration())
    err_out << kPrefix
            << fmt::format("the application quit at {:.3f} s, before --at {}: the picture shows that frame\n",
                           world.time(), o.at);

  const Camera* camera = nullptr;
  try {
    camera = &snapshot_camera(world, o.camera_node);
  } catch (const std::invalid_argument& e) {
    session.finish();
    return fail(runner::kExitBadInput, e.what());
  }
  // The name is taken before finish(): the quit lifecycle destroys every node.
  const std::string seen_from = camera->node().name();

  Renderer& renderer = renderer_of(world);
  std::vector<std::uint8_t> rgb;
  if (!renderer.render(*camera, o.width, o.height, rgb)) {
    session.finish();
    return fail(runner::kExitFailure, renderer.error());
  }
  // The status of finish() becomes the result, even when the picture is written.
  status = session.finish();
  if (!stbi_write_png(o.out.c_str(), o.width, o.height, 3, rgb.data(), o.width * 3))
    return fail(runner::kExitFailure, fmt::format("cannot write the picture {}", o.out));
  log_out << fmt::format("{}x{} picture at {:.3f} s from {} written to {}\n", o.width, o.height, world.time(),
                         seen_from, o.out);
  return status;
}

}  // namespace rehabvr::host::render
