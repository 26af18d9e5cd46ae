#pragma once
// Scene pieces of the placement components for JSON test scenes: the XR camera rig
// with its centre eye and fade sphere, recenter nodes and teleport stations. A station
// reports its arrival to a node "Probe" with a Probe component (Hit "arrived:<name>").
#include <array>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace rehabvr::testing {

using nlohmann::json;

// Difference of two yaws in degrees, in (-180, 180].
inline double yaw_diff(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

// The XR camera rig with its tracking origin at `eye_height` (the eye height every
// recenter restores), the centre eye at the tracking origin until a head pose is set,
// and the fade sphere around the eye (its authored alpha `sphere_alpha`).
inline json camera_rig(double eye_height = 1.2, double sphere_alpha = 0.0) {
  return {{"name", "CameraRig"},
          {"position", {0, eye_height, 0}},
          {"components", json::array({{{"type", "XrRig"}}})},
          {"children",
           json::array(
               {{{"name", "CenterEyeAnchor"},
                 {"children",
                  json::array({{{"name", "FadeSphere"},
                                {"components", json::array({{{"type", "MeshRenderer"},
                                                             {"mesh", "Sphere"},
                                                             {"size", {0.6, 0.6, 0.6}},
                                                             {"sharedMaterial", {{"color", {0, 0, 0, sphere_alpha}}}}},
                                                            {{"type", "Koule_anim"}}})}}})}}})}};
}

inline json fade_sphere_ref() {
  return {{"node", "CameraRig/CenterEyeAnchor/FadeSphere"}, {"component", "Koule_anim"}};
}

// A recenter node at `at` facing `degree`, recentering the rig above behind the fade sphere.
inline json recenter_component(int degree, bool playOnCreate = false) {
  return {{"type", "Recenter_CameraUplneNovy"},
          {"m_RigComponent", {{"node", "CameraRig"}, {"component", "XrRig"}}},
          {"degree", degree},
          {"playOnCreate", playOnCreate},
          {"koule", fade_sphere_ref()}};
}

inline json recenter_node(const std::string& name, std::array<double, 3> at, int degree, bool playOnCreate = false) {
  return {{"name", name},
          {"position", {at[0], at[1], at[2]}},
          {"components", json::array({recenter_component(degree, playOnCreate)})}};
}

// A teleport station: its own recenter component, the fade sphere and the runner of type `runner`.
inline json station(const std::string& name, std::array<double, 3> at, int degree, const std::string& runner) {
  json teleport = {
      {"type", "TeleportAndBool"},
      {"recenter", {{"node", name}, {"component", "Recenter_CameraUplneNovy"}}},
      {"koule", fade_sphere_ref()},
      {"progress", {{"node", "Progress_Manager"}, {"component", runner}}},
      {"Do",
       json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "arrived:" + name}}})}};
  json node = recenter_node(name, at, degree);
  node["components"].push_back(teleport);
  return node;
}

}  // namespace rehabvr::testing
