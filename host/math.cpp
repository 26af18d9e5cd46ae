#include "host/math.hpp"

#include <algorithm>
#include <cmath>

namespace rehabvr::host {

float wrap_degrees(float degrees) {
  float r = std::fmod(degrees, 360.0f);
  if (r < 0.0f) r += 360.0f;
  if (r >= 360.0f) r = 0.0f;  // -0.00001 wraps to 360 in float
  return r;
}

Quat quat_from_euler(const Vec3& d) {
  const Quat qx = glm::angleAxis(glm::radians(d.x), kRight);
  const Quat qy = glm::angleAxis(glm::radians(d.y), kUp);
  const Quat qz = glm::angleAxis(glm::radians(d.z), kForward);
  return glm::normalize(qy * qx * qz);
}

Vec3 euler_from_quat(const Quat& q) {
  // Inverse of qY * qX * qZ: the rotation matrix's third column is the rotated forward
  // vector, its second row the rotated up vector's components.
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // m[col][row]
  const float sinx = -m[2][1];
  float x, y, z;
  if (std::abs(sinx) < 0.99999f) {
    x = std::asin(std::clamp(sinx, -1.0f, 1.0f));
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // gimbal lock: pitch of +-90, roll folded into yaw
    x = sinx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return {wrap_degrees(glm::degrees(x)), wrap_degrees(glm::degrees(y)), wrap_degrees(glm::degrees(z))};
}

float yaw_of_direction(const Vec3& dir) {
  if (std::abs(dir.x) < 1e-12f && std::abs(dir.z) < 1e-12f) return 0.0f;
  return wrap_degrees(glm::degrees(std::atan2(dir.x, dir.z)));
}

float yaw_of(const Quat& q) { return yaw_of_direction(q * kForward); }

}  // namespace rehabvr::host
