/*
 * Holds no pose of its own: each read or write of the head pose searches the rig's subtree for the
 * eye node again and uses that node's local pose.
 */
#include "host/xr/xr_rig.hpp"

#include "host/errors.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

std::string_view to_string(Hand hand) { return hand == Hand::Left ? "Left" : "Right"; }

namespace {
// A child is tested before its own subtree, and that subtree before the next sibling. A destroyed
// child hides everything below it.
SceneNode* find_descendant(const SceneNode& n, std::string_view name) {
  for (const auto& c : n.children()) {
    if (c->destroyed()) continue;
    if (c->name() == name) return c.get();
    if (auto* f = find_descendant(*c, name)) return f;
  }
  return nullptr;
}
}  // namespace

SceneNode& XrRig::center_eye() const {
  SceneNode* eye = find_descendant(node(), kCenterEyeName);
  if (!eye) throw AuthoringError(fmt::format("the XR rig {} has no node named \"{}\"", node().path(), kCenterEyeName));
  return *eye;
}

void XrRig::set_head_pose(const Vec3& position, const Quat& rotation) {
  // Looked up before either write, so a missing eye throws with the pose unchanged.
  SceneNode& eye = center_eye();
  eye.set_local_position(position);
  eye.set_local_rotation(rotation);
}

Vec3 XrRig::head_position() const { return center_eye().local_position(); }
Quat XrRig::head_rotation() const { return center_eye().local_rotation(); }

}  // namespace rehabvr::host
