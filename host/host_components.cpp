/*
 * Fills a registry with the component classes the host supplies itself. Two of them, Collider and
 * Rigidbody, are registered together with a binding function that maps field names to members; the
 * animation classes come from a registration function of their own.
 */
#include "host/host_components.hpp"

#include "host/animation/animator.hpp"
#include "host/audio.hpp"
#include "host/physics/collider.hpp"
#include "host/registry.hpp"
#include "host/runner/touch_counter.hpp"
#include "host/text_label.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::host {

// Declared ahead of the binding functions because a specialization must precede the first use that
// would instantiate the template for ColliderShape.
template <>
struct EnumNames<ColliderShape> {
  // The count is written by hand: raised to 4 without a fourth entry, the last pair would hold a
  // null name.
  static constexpr std::array<std::pair<const char*, ColliderShape>, 3> values{
      {{"Box", ColliderShape::Box}, {"Sphere", ColliderShape::Sphere}, {"Capsule", ColliderShape::Capsule}}};
};

namespace {

void bind_collider(Binder<Collider>& b) {
  b.field("shape", &Collider::shape)
      .field("center", &Collider::center)
      .field("size", &Collider::size)
      .field("radius", &Collider::radius)
      .field("height", &Collider::height)
      .field("direction", &Collider::direction)
      .field("isTrigger", &Collider::isTrigger)
      .field("layer", &Collider::layer);
}

void bind_rigidbody(Binder<Rigidbody>& b) {
  b.field("mass", &Rigidbody::mass)
      .field("isKinematic", &Rigidbody::isKinematic)
      .field("useGravity", &Rigidbody::useGravity)
      .field("velocity", &Rigidbody::velocity)
      .field("angularVelocity", &Rigidbody::angularVelocity);
}

}  // namespace

void register_host_components(Registry& registry) {
  registry.add_component<Collider>(&bind_collider);
  registry.add_component<Rigidbody>(&bind_rigidbody);
  registry.add_component<AudioSource>();
  registry.add_component<TextLabel>();
  register_animation_components(registry);
  // The XR runtime stand-in and the example component of the runner.
  registry.add_component<XrRig>();
  registry.add_component<XrHand>();
  registry.add_component<TouchCounter>();
}

}  // namespace rehabvr::host
