#pragma once
// The physics server (Bullet). The World calls step() once per fixed physics step.
//
// Semantics:
// - Colliders of enabled Collider components on active nodes take part; their pose
//   follows their node (read at every step). A Rigidbody on the same node makes the
//   node simulated (non-kinematic: gravity, velocity, angular velocity; its pose is
//   written back to the node after the step) or kinematic (moved by its node).
// - Trigger contacts: every pair of taking-part colliders of which at least one is a
//   trigger and whose shapes overlap (narrow phase) is "in contact". After each step:
//   a new contact sends enter, a contact kept sends stay (once per step), a contact
//   lost sends exit. Each notification goes to the components of both colliders' nodes,
//   carrying the other collider.
// - A collider switched off, deactivated or destroyed leaves all its contacts without
//   an exit notification, and receives nothing while off.
// - Ray casts return the nearest hit among taking-part colliders (triggers included)
//   except those on kIgnoreRaycastLayer or outside the layer mask.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "host/math.hpp"

namespace rehabvr::host {

class World;
class Collider;
class Rigidbody;

struct RaycastHit {
  Collider* collider = nullptr;
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  float distance = 0.0f;
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  void add(Collider& c);
  void remove(Collider& c);
  void add(Rigidbody& b);
  void remove(Rigidbody& b);

  // One fixed step of `dt` seconds: simulate, then deliver trigger notifications.
  void step(double dt);

  std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction, float max_distance,
                                    std::uint32_t layer_mask = 0xFFFFFFFFu) const;

  // Registered colliders (enabled ones on active nodes) and trigger contacts after the last step.
  std::size_t collider_count() const;
  std::size_t contact_count() const;

  Vec3 gravity{0.0f, -9.81f, 0.0f};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rehabvr::host
