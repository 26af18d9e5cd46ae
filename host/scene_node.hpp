#pragma once
// SceneNode: an object of the scene graph (see host/math.hpp for the conventions).
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/component.hpp"
#include "host/math.hpp"
#include "host/ref.hpp"

namespace rehabvr::host {

class World;

class SceneNode : public Object, public std::enable_shared_from_this<SceneNode> {
 public:
  SceneNode(World& world, std::string name);
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;
  ~SceneNode() override;

  World& world() const { return *world_; }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool compare_tag(std::string_view tag) const { return tag_ == tag; }
  // Path from the root, names joined by '/'.
  std::string path() const;

  // Own active flag and the effective one (own flag and every ancestor's).
  bool active_self() const { return active_self_; }
  bool active_in_hierarchy() const { return active_in_hierarchy_; }
  void set_active(bool active);

  // Hierarchy.
  SceneNode* parent() const { return parent_; }
  const std::vector<std::shared_ptr<SceneNode>>& children() const { return children_; }
  int child_count() const { return static_cast<int>(children_.size()); }
  SceneNode& child(int index) const;  // checked
  // Re-parents this node (nullptr: make it a root). With keep_world_pose the world
  // position, rotation and (as far as it can be expressed) scale stay as they were.
  void set_parent(SceneNode* parent, bool keep_world_pose = true);
  // Direct child by name, or nullptr.
  SceneNode* find_child(std::string_view name) const;
  // Descendant by relative path "a/b/c", or nullptr.
  SceneNode* find_path(std::string_view path) const;
  bool is_descendant_of(const SceneNode& other) const;
  SceneNode& root();

  // Local transform (relative to the parent).
  const Vec3& local_position() const { return local_position_; }
  const Quat& local_rotation() const { return local_rotation_; }
  const Vec3& local_scale() const { return local_scale_; }
  void set_local_position(const Vec3& p) { local_position_ = p; }
  void set_local_rotation(const Quat& q) { local_rotation_ = glm::normalize(q); }
  void set_local_scale(const Vec3& s) { local_scale_ = s; }
  Vec3 local_euler_angles() const { return euler_from_quat(local_rotation_); }
  void set_local_euler_angles(const Vec3& deg) { local_rotation_ = quat_from_euler(deg); }

  // World transform.
  glm::mat4 local_to_world() const;
  glm::mat4 world_to_local() const { return glm::inverse(local_to_world()); }
  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossy_scale() const;
  void set_position(const Vec3& world_position);
  void set_rotation(const Quat& world_rotation);
  Vec3 euler_angles() const { return euler_from_quat(rotation()); }
  void set_euler_angles(const Vec3& deg) { set_rotation(quat_from_euler(deg)); }
  Vec3 forward() const { return rotation() * kForward; }
  Vec3 right() const { return rotation() * kRight; }
  Vec3 up() const { return rotation() * kUp; }
  float yaw() const { return yaw_of(rotation()); }
  Vec3 transform_point(const Vec3& local) const;
  Vec3 inverse_transform_point(const Vec3& world) const;
  // Rotates about a world axis through a world point.
  void rotate_around(const Vec3& point, const Vec3& axis, float degrees);

  // Components.
  template <class T, class... Args>
  T& add_component(Args&&... args);
  Component& add_component(std::shared_ptr<Component> component, std::string type_name, std::uint8_t phases);
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  template <class T>
  T* get_component() const {
    for (const auto& c : components_)
      if (!c->destroyed())
        if (auto* p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
  }
  template <class T>
  std::vector<T*> get_components() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (!c->destroyed())
        if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
    return out;
  }
  // This node's or a descendant's (depth first, pre-order).
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const {
    if (!include_inactive && !active_in_hierarchy_) return nullptr;
    if (auto* p = get_component<T>()) return p;
    for (const auto& ch : children_)
      if (auto* p = ch->get_component_in_children<T>(include_inactive)) return p;
    return nullptr;
  }
  template <class T>
  void get_components_in_children(std::vector<T*>& out, bool include_inactive = false) const {
    if (!include_inactive && !active_in_hierarchy_) return;
    for (auto* p : get_components<T>()) out.push_back(p);
    for (const auto& ch : children_) ch->get_components_in_children<T>(out, include_inactive);
  }

  // Destroys the node, its children and their components at the end of the frame.
  void destroy();
  // Keeps this node's root alive when the scene is replaced.
  void keep_across_scene_change();
  bool kept_across_scene_change() const { return keep_alive_; }
  // Made off the world by the scene loader and not yet entered (World::enter_scene).
  bool detached() const { return detached_; }

 private:
  friend class World;
  void update_active_in_hierarchy(bool parent_active);
  void mark_destroyed();

  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  bool active_self_ = true;
  bool active_in_hierarchy_ = true;
  bool keep_alive_ = false;
  bool detached_ = false;
  SceneNode* parent_ = nullptr;
  std::vector<std::shared_ptr<SceneNode>> children_;
  std::vector<std::shared_ptr<Component>> components_;
  Vec3 local_position_{0.0f};
  Quat local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 local_scale_{1.0f};
};

template <class T, class... Args>
T& SceneNode::add_component(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_shared<T>(std::forward<Args>(args)...);
  T& ref = *c;
  std::string name;
  if constexpr (requires { T::kTypeName; }) {
    name = std::string(T::kTypeName);
  } else {
    name = demangled_name(typeid(T));
  }
  add_component(std::move(c), std::move(name), phases_of<T>());
  return ref;
}

}  // namespace rehabvr::host
