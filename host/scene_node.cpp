/*
 * Keeps the scene graph as a tree in which each parent owns its children through shared pointers
 * and a child points back with a plain pointer. Only local transforms are stored: world values are
 * worked out by climbing the parents at each query, and the world setters convert into the
 * parent's space first. The effective active flag is stored instead, so activation and
 * re-parenting must push it down the subtree. Destruction is handed to the world, and the flags
 * set on a doomed subtree hide it from lookups while its memory still exists.
 */
#include "host/scene_node.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "host/world.hpp"

namespace rehabvr::host {

SceneNode::SceneNode(World& world, std::string name) : world_(&world), name_(std::move(name)) {}

SceneNode::~SceneNode() = default;

std::string SceneNode::path() const {
  if (!parent_) return name_;
  return parent_->path() + "/" + name_;
}

SceneNode& SceneNode::root() {
  SceneNode* n = this;
  while (n->parent_) n = n->parent_;
  return *n;
}

SceneNode& SceneNode::child(int index) const {
  // Checked before the cast, which would turn -1 into a huge index.
  if (index < 0 || index >= child_count()) throw_index_error(index, children_.size());
  return *children_[static_cast<std::size_t>(index)];
}

SceneNode* SceneNode::find_child(std::string_view name) const {
  // The first match in child order wins; a destroyed child is skipped, so a live sibling of the
  // same name is found instead.
  for (const auto& c : children_)
    if (!c->destroyed() && c->name_ == name) return c.get();
  return nullptr;
}

SceneNode* SceneNode::find_path(std::string_view path) const {
  const SceneNode* n = this;
  // For "a/b" the first pass looks up "a" and leaves "b"; the second finds no slash and ends. An
  // empty path gives this node itself.
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    n = n->find_child(part);
    if (!n) return nullptr;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<SceneNode*>(n);
}

bool SceneNode::is_descendant_of(const SceneNode& other) const {
  // Starts at the parent, so a node is not its own descendant; set_parent tests that case
  // separately.
  for (const SceneNode* n = parent_; n; n = n->parent_)
    if (n == &other) return true;
  return false;
}

void SceneNode::set_active(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  // A root counts as having an active parent. Under an inactive parent only the own flag changes,
  // and no callback runs.
  const bool parent_active = parent_ ? parent_->active_in_hierarchy_ : true;
  update_active_in_hierarchy(parent_active);
}

void SceneNode::update_active_in_hierarchy(bool parent_active) {
  const bool now = parent_active && active_self_;
  // Children depend on this node only through this value, so an unchanged result ends the walk
  // here.
  if (now == active_in_hierarchy_) return;
  active_in_hierarchy_ = now;
  // Deactivation: children first go inactive after this node's components are told;
  // activation: this node's components are told before its children's.
  world_->on_node_activation_changed(*this, now);
  const auto children = children_;  // a callback may re-parent
  for (const auto& c : children) c->update_active_in_hierarchy(now);
}

void SceneNode::set_parent(SceneNode* parent, bool keep_world_pose) {
  if (parent == parent_) return;
  // A destroyed node (or one under a destroyed node) ends with its subtree at the end of
  // the frame; moving nodes into or out of it would free live components or keep dead ones.
  if (destroyed()) throw AuthoringError(fmt::format("cannot re-parent the destroyed node {}", path()));
  if (parent && parent->destroyed())
    throw AuthoringError(fmt::format("cannot make {} a child of the destroyed node {}", path(), parent->path()));
  // A cycle would make every walk up the parents endless.
  if (parent && (parent == this || parent->is_descendant_of(*this)))
    throw AuthoringError(fmt::format("cannot make {} a child of its own descendant {}", path(), parent->path()));
  // Must be read before parent_ changes, because it climbs the old parents.
  const glm::mat4 world_m = local_to_world();
  std::shared_ptr<SceneNode> self;
  if (parent_) {
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [&](const auto& p) { return p.get() == this; });
    // Holds the node while it is in neither list; erasing the entry could otherwise free it in the
    // middle of this call.
    self = *it;
    sib.erase(it);
  } else {
    self = world_->take_root(*this);
  }
  parent_ = parent;
  if (parent)
    parent->children_.push_back(self);
  else
    world_->add_root(self);
  if (keep_world_pose) {
    // With world x at 5 and an unrotated, unscaled parent at x 2, local x becomes 3. Skew is
    // dropped, and if the matrix cannot be decomposed, as with a zero scale, the old local values
    // stay.
    const glm::mat4 local = parent ? parent->world_to_local() * world_m : world_m;
    glm::vec3 scale, translation, skew;
    glm::vec4 persp;
    glm::quat rot;
    if (glm::decompose(local, scale, rot, translation, skew, persp)) {
      local_position_ = translation;
      local_rotation_ = glm::normalize(rot);
      local_scale_ = scale;
    }
  }
  // Comes last, so callbacks see the new parent and pose.
  update_active_in_hierarchy(parent ? parent->active_in_hierarchy_ : true);
}

glm::mat4 SceneNode::local_to_world() const {
  // Applies scale, then rotation, then translation: with scale 2, no rotation and an offset of
  // (0,3,0), the point (1,0,0) lands at (2,3,0).
  glm::mat4 m = glm::translate(glm::mat4(1.0f), local_position_) * glm::mat4_cast(local_rotation_) *
                glm::scale(glm::mat4(1.0f), local_scale_);
  return parent_ ? parent_->local_to_world() * m : m;
}

Vec3 SceneNode::position() const { return parent_ ? parent_->transform_point(local_position_) : local_position_; }

Quat SceneNode::rotation() const {
  return parent_ ? glm::normalize(parent_->rotation() * local_rotation_) : local_rotation_;
}

// Multiplies axis by axis and ignores rotations between levels, so it is only approximate under a
// rotated, unevenly scaled parent.
Vec3 SceneNode::lossy_scale() const { return parent_ ? parent_->lossy_scale() * local_scale_ : local_scale_; }

void SceneNode::set_position(const Vec3& p) { local_position_ = parent_ ? parent_->inverse_transform_point(p) : p; }

void SceneNode::set_rotation(const Quat& q) {
  // Undoes the parent's turn: under a parent at 90 degrees, a wanted 120 about the same axis is
  // stored as 30.
  local_rotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : glm::normalize(q);
}

Vec3 SceneNode::transform_point(const Vec3& local) const { return Vec3(local_to_world() * glm::vec4(local, 1.0f)); }

Vec3 SceneNode::inverse_transform_point(const Vec3& world) const {
  return Vec3(world_to_local() * glm::vec4(world, 1.0f));
}

void SceneNode::rotate_around(const Vec3& point, const Vec3& axis, float degrees) {
  // The axis may have any length except zero.
  const Quat q = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
  // Turning (2,0,0) by 180 degrees about the Y axis through (1,0,0) gives (0,0,0).
  set_position(point + q * (position() - point));
  set_rotation(q * rotation());
}

Component& SceneNode::add_component(std::shared_ptr<Component> component, std::string type_name, std::uint8_t phases) {
  if (destroyed()) throw AuthoringError(fmt::format("cannot add a {} to the destroyed node {}", type_name, path()));
  // Owner, world and phases are filled in before the world is told of the component.
  component->node_ = this;
  component->world_ = world_;
  component->type_name_ = std::move(type_name);
  component->phases_ = phases;
  components_.push_back(component);
  world_->on_component_added(*component);
  return *component;
}

void SceneNode::destroy() {
  if (destroyed_) return;
  world_->schedule_destroy(*this);
}

void SceneNode::mark_destroyed() {
  destroyed_ = true;
  // Components and descendants are flagged too, so a reference to any of them can tell it is gone.
  for (auto& c : components_) c->destroyed_ = true;
  for (auto& ch : children_) ch->mark_destroyed();
}

// The flag goes on the root, so calling this on a child keeps its whole tree.
void SceneNode::keep_across_scene_change() { root().keep_alive_ = true; }

}  // namespace rehabvr::host
