/*
 * Turns the head of an XR rig towards a node or a fixed world point over a span of scene time. The
 * JSON is checked first; the function it yields then finds the rig and target, remembers the
 * head's starting rotation and registers a step for each frame. That step recomputes the wanted
 * rotation with look_rotation() from the current eye, parent and target, and blends from the start
 * towards it. Only the rotation changes; the head position is passed back as it was.
 */
#include "host/runner/look_action.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::host::runner {

using nlohmann::json;

// Gives the rotation, relative to `space`, whose +Z points along the world-space `direction`,
// without roll. With an identity space, (1, 0, 0) gives a yaw of 90 degrees, and (0, 1, 1) a yaw
// of 0 and a pitch of -45: looking up is negative pitch.
Quat look_rotation(const Quat& space, const Vec3& direction) {
  const float len = glm::length(direction);
  // A target at the eye itself has no direction, so the result is straight ahead in the space. The
  // negated test also catches NaN.
  if (!(len > 1e-6f)) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  const Vec3 d = glm::inverse(space) * (direction / len);
  const float yaw = glm::degrees(std::atan2(d.x, d.z));
  // Rounding can leave d.y slightly beyond 1, for which asin would return NaN.
  const float pitch = -glm::degrees(std::asin(std::clamp(d.y, -1.0f, 1.0f)));
  return quat_from_euler({pitch, yaw, 0.0f});
}

namespace {

Vec3 point_of(const json& v) {
  if (!v.is_array() || v.size() != 3 || !std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); }))
    throw ScriptError(fmt::format("\"point\" must be an array of 3 numbers, found {}", v.dump()));
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    const double d = v[static_cast<std::size_t>(i)].get<double>();
    if (!std::isfinite(d)) throw ScriptError("\"point\" must hold finite numbers");
    out[i] = static_cast<float>(d);
  }
  return out;
}

std::string name_of(const json& a, const char* key) {
  // The key must be present, since operator[] on a const json object does not handle a missing
  // one; callers test contains() first.
  const json& v = a[key];
  if (!v.is_string() || v.get<std::string>().empty())
    throw ScriptError(fmt::format("\"{}\" must be the name or path of a node", key));
  return v.get<std::string>();
}

}  // namespace

ActionHandler look_action() {
  return {{"node", "point", "duration", "rig"}, [](const json& a) -> ActionRun {
            const bool has_node = a.contains("node");
            const bool has_point = a.contains("point");
            // Equal flags mean that both keys or neither were given.
            if (has_node == has_point)
              throw ScriptError("needs either \"node\" (a node to look at) or \"point\" (a world position [x, y, z])");
            std::optional<std::string> node;
            std::optional<Vec3> point;
            if (has_node) node = name_of(a, "node");
            if (has_point) point = point_of(a["point"]);
            double duration = 0.0;
            if (a.contains("duration")) {
              const json& d = a["duration"];
              if (!d.is_number() || !std::isfinite(d.get<double>()) || d.get<double>() < 0)
                throw ScriptError("\"duration\" must be a number of seconds, 0 or more");
              duration = d.get<double>();
            }
            std::optional<std::string> rig;
            if (a.contains("rig")) rig = name_of(a, "rig");
            return [node, point, duration, rig](ScriptContext& ctx) {
              XrRig& r = ctx.find_rig(rig);
              std::weak_ptr<Component> weak_rig = r.weak_from_this();
              std::weak_ptr<SceneNode> weak_target;
              if (node) weak_target = ctx.find_node(*node).weak_from_this();
              // Taken once: blending from a fixed start makes the turn independent of how many
              // frames it is spread over.
              const Quat from = r.head_rotation();
              const double at = ctx.action().at;
              World& world = ctx.world;
              // The target is looked up again every frame, so a moving node is followed
              // while the head turns; the turn depends on scene time only.
              auto step = [=, &world]() -> bool {
                auto rig_component = weak_rig.lock();
                if (!rig_component || rig_component->destroyed())
                  throw ScriptError("the XR rig was destroyed while the head turned");
                // The pointer was taken from an XrRig, so the cast back from Component is valid.
                auto& xr = static_cast<XrRig&>(*rig_component);
                Vec3 target_point;
                if (node) {
                  auto t = weak_target.lock();
                  if (!t || t->destroyed())
                    throw ScriptError(fmt::format("the node \"{}\" was destroyed while the head turned to it", *node));
                  target_point = t->position();
                } else {
                  target_point = *point;
                }
                SceneNode& eye = xr.center_eye();
                // Read every frame, so a rig that turns meanwhile does not pull the gaze off the
                // target.
                const Quat space = eye.parent() ? eye.parent()->rotation() : Quat(1.0f, 0.0f, 0.0f, 0.0f);
                const Quat to = look_rotation(space, target_point - eye.position());
                const double u = duration > 0 ? std::clamp((world.time() - at) / duration, 0.0, 1.0) : 1.0;
                // With at = 1, duration = 2 and a world time of 1.5, u is 0.25, a quarter of the
                // turn. At the end `to` is set directly, so the head faces the target's position
                // in that frame.
                xr.set_head_pose(xr.head_position(), u >= 1.0 ? to : glm::slerp(from, to, static_cast<float>(u)));
                return u < 1.0;
              };
              // Keyed by the rig's address, so looks on different rigs have different keys.
              ctx.run_each_frame(fmt::format("look {}", static_cast<const void*>(&r)), std::move(step));
            };
          }};
}

}  // namespace rehabvr::host::runner
