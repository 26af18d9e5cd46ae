/*
 * Turns the pose of a camera's node and its authored lens values into the view and projection
 * matrices a picture is drawn with. Both are computed afresh on each call, so a moved node or an
 * edited field takes effect at the next one.
 */
#include "host/render/camera.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "host/scene_node.hpp"

namespace rehabvr::host::render {

void Camera::bind(Binder<Camera>& b) {
  b.field("fieldOfView", &Camera::fieldOfView)
      .field("nearClipPlane", &Camera::nearClipPlane)
      .field("farClipPlane", &Camera::farClipPlane)
      .field("backgroundColor", &Camera::backgroundColor);
}

glm::mat4 Camera::view_matrix() const {
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), node().position()) * glm::mat4_cast(node().rotation());
  return glm::inverse(pose);
}

glm::mat4 Camera::projection_matrix(float aspect) const {
  // Camera space is left-handed like the scene (+Z forward): depth grows along +Z.
  const float fov = std::clamp(std::isfinite(fieldOfView) ? fieldOfView : 60.0f, 1.0f, 179.0f);
  const float near = std::isfinite(nearClipPlane) && nearClipPlane > 0.0f ? nearClipPlane : 0.01f;
  // Compared with the near already replaced above: a near of 0 becomes 0.01, and a far of 0.005
  // then becomes 10.
  const float far = std::isfinite(farClipPlane) && farClipPlane > near ? farClipPlane : near * 1000.0f;
  const float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
  return glm::perspectiveLH_NO(glm::radians(fov), a, near, far);
}

}  // namespace rehabvr::host::render
