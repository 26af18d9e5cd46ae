#pragma once
// A camera: sees from its node's world pose, looking along the node's +Z with +Y up.
#include <glm/glm.hpp>

#include "host/component.hpp"
#include "host/registry.hpp"
#include "host/render/material.hpp"

namespace rehabvr::host::render {

class Camera : public Component {
 public:
  static constexpr const char* kTypeName = "Camera";
  static void bind(Binder<Camera>& b);

  // Vertical field of view in degrees; the horizontal one follows from the picture's aspect.
  float fieldOfView = 60.0f;
  float nearClipPlane = 0.01f;
  float farClipPlane = 1000.0f;
  // Linear, like every colour (a soft sky blue in the picture).
  Color backgroundColor{0.30f, 0.45f, 0.65f, 1.0f};

  // The camera's view (world to camera space, metres; scale of the node ignored) and
  // projection for a picture of the given aspect (width / height). The values are
  // clamped to usable ones (field of view 1..179 degrees, 0 < near < far).
  glm::mat4 view_matrix() const;
  glm::mat4 projection_matrix(float aspect) const;
};

}  // namespace rehabvr::host::render
