#pragma once
// The average distance from a hand's thumb tip to its other finger tips, shared by
// the two hand-distance components.
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::hands {

// Mean of the world-space distances thumb -> each other finger, measured now. An
// empty finger list has no mean: that is a scene-authoring error, never a NaN.
inline float inter_fingers_distance(const host::Ref<host::SceneNode>& thumb,
                                    const host::List<host::Ref<host::SceneNode>>& fingers) {
  if (fingers.empty())
    throw host::AuthoringError("OtherFingers is empty: the hand needs at least one finger besides the thumb");
  const host::Vec3 t = thumb->position();
  float sum = 0.0f;
  for (const auto& f : fingers) sum += glm::distance(t, f->position());
  return sum / static_cast<float>(fingers.size());
}

}  // namespace rehabvr::hands
