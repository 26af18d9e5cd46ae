#pragma once
// Spatial conventions, used everywhere in the system:
// - +X right, +Y up, +Z forward (the head looks along +Z when unrotated). Positions in metres.
// - A node's world pose is parent.world * translate(position) * rotate(rotation) * scale(scale).
// - Euler angles are in degrees, (x = pitch, y = yaw, z = roll), applied roll first, then
//   pitch, then yaw: q = qY * qX * qZ (each about the parent's axes in that order).
// - Yaw is the heading about +Y, in [0, 360): 0 looks along +Z, 90 along +X.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace rehabvr::host {

using Vec3 = glm::vec3;
using Quat = glm::quat;

inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};

// Rotation from Euler angles in degrees (see the order above).
Quat quat_from_euler(const Vec3& degrees);
// Euler angles in degrees of a rotation, each in [0, 360).
Vec3 euler_from_quat(const Quat& q);
// Heading of a rotation: yaw of its rotated forward vector, in [0, 360).
float yaw_of(const Quat& q);
// Heading of a direction projected onto the horizontal plane, in [0, 360); 0 for a vertical direction.
float yaw_of_direction(const Vec3& dir);
// Angle in [0, 360) for any angle in degrees.
float wrap_degrees(float degrees);

}  // namespace rehabvr::host
