#include "host/physics/collider.hpp"

#include "host/physics/physics_world.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

// A collider takes part in physics while it is enabled on an active node: the host
// calls on_enable / on_disable exactly at those transitions. Destruction unregisters
// as well (remove() is a no-op for a collider that is not registered).

void Collider::on_enable() { world().physics().add(*this); }
void Collider::on_disable() { world().physics().remove(*this); }
void Collider::on_destroy() { world().physics().remove(*this); }

Vec3 Collider::world_center() const { return node().transform_point(center); }

void Rigidbody::on_enable() { world().physics().add(*this); }
void Rigidbody::on_disable() { world().physics().remove(*this); }
void Rigidbody::on_destroy() { world().physics().remove(*this); }

}  // namespace rehabvr::host
