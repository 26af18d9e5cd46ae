#pragma once
// Colliders and rigid bodies (simulated by the physics server, host/physics/physics_world.hpp).
#include <cstdint>

#include "host/component.hpp"
#include "host/math.hpp"

namespace rehabvr::host {

enum class ColliderShape { Box, Sphere, Capsule };

// Ray casts skip colliders on this layer (the "Ignore Raycast" layer).
inline constexpr int kIgnoreRaycastLayer = 2;

class Collider : public Component {
 public:
  static constexpr const char* kTypeName = "Collider";

  // Authored.
  ColliderShape shape = ColliderShape::Box;
  Vec3 center{0.0f};           // in the node's local space
  Vec3 size{1.0f};             // box: full extents, scaled by the node's scale
  float radius = 0.5f;         // sphere and capsule
  float height = 2.0f;         // capsule: full height along `direction`
  int direction = 1;           // capsule axis: 0 = X, 1 = Y, 2 = Z
  bool isTrigger = false;
  int layer = 0;               // 0..31

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;

  // World-space centre of the collider.
  Vec3 world_center() const;
  // Handle of this collider in the physics server (opaque).
  std::uint64_t physics_id() const { return physics_id_; }
  void set_physics_id(std::uint64_t id) { physics_id_ = id; }

 private:
  std::uint64_t physics_id_ = 0;
};

class Rigidbody : public Component {
 public:
  static constexpr const char* kTypeName = "Rigidbody";

  // Authored.
  float mass = 1.0f;
  bool isKinematic = false;
  bool useGravity = true;
  Vec3 velocity{0.0f};
  Vec3 angularVelocity{0.0f};  // radians per second, world space

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;

  std::uint64_t physics_id() const { return physics_id_; }
  void set_physics_id(std::uint64_t id) { physics_id_ = id; }

 private:
  std::uint64_t physics_id_ = 0;
};

}  // namespace rehabvr::host
