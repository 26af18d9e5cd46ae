/*
 * Turns the script actions "grip" and "carry" into steps that run once per frame. Each handler
 * works in two stages: the first checks the JSON and keeps plain values, the second looks up the
 * nodes, fixes start and end points in a local space and registers the step. A step works out its
 * share of the move from scene time, converts the local point to world space with the current
 * matrix of that space and sets the node's position. Steps hold nodes by weak pointer and throw
 * ScriptError when one has been destroyed.
 */
#include "host/runner/hand_actions.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::host::runner {

using nlohmann::json;

namespace {

// The w of 1 makes the matrix's translation count, so this is for points and not for directions.
Vec3 apply(const glm::mat4& m, const Vec3& p) { return Vec3(m * glm::vec4(p, 1.0f)); }

// A missing key means 0, which completes the action in its first step. The type is tested before
// the value is read, so a wrong type is reported as a ScriptError instead of a JSON library
// exception.
double seconds_key(const json& a, const char* key) {
  auto it = a.find(key);
  if (it == a.end()) return 0.0;
  if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0)
    throw ScriptError(fmt::format("\"{}\" must be 0 or more seconds", key));
  return it->get<double>();
}

Vec3 position(const json& v, const std::string& key) {
  if (!v.is_array() || v.size() != 3 || !std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); }))
    throw ScriptError(fmt::format("\"{}\" must be an array of 3 numbers, found {}", key, v.dump()));
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    const double d = v[static_cast<std::size_t>(i)].get<double>();
    if (!std::isfinite(d)) throw ScriptError(fmt::format("\"{}\" must hold finite numbers", key));
    out[i] = static_cast<float>(d);
  }
  return out;
}

std::string name_key(const json& v, const std::string& key) {
  if (!v.is_string() || v.get<std::string>().empty())
    throw ScriptError(fmt::format("\"{}\" must be a node name or path", key));
  return v.get<std::string>();
}

// The share of a timed action done at the frame's scene time: 0..1, exactly 1 at the end.
double progress(const World& world, double at, double duration) {
  // Measured from the action's own time, not from the frame that started it, so a late first frame
  // does not delay the end. With at = 2, duration = 0.5 and a world time of 2.1 the share is 0.2;
  // from 2.5 on it is 1. A duration of 0 skips the division.
  return duration > 0 ? std::clamp((world.time() - at) / duration, 0.0, 1.0) : 1.0;
}

// Grip and carry build the same key for the same node. The address is used because two nodes may
// share a name.
std::string step_key(const SceneNode& n) { return fmt::format("move {}", static_cast<const void*>(&n)); }

// Grip: the thumb and the finger tips move, in the space of the thumb's parent (the
// hand), along their lines through the grip's centre (the midpoint of the thumb and
// the fingers' mean) until each is gap/2 from it: with one finger the thumb-to-finger
// distance ends at exactly `gap`.
ActionHandler grip_action() {
  return {{"hand", "gap", "duration", "thumb", "fingers"}, [](const json& a) -> ActionRun {
            auto h = a.find("hand");
            if (h == a.end() || !h->is_string() || (*h != "Left" && *h != "Right"))
              throw ScriptError("needs \"hand\": \"Left\" or \"Right\"");
            const bool left = *h == "Left";
            auto g = a.find("gap");
            // A gap of 0 would put every tip at the centre, from where no later grip could open.
            if (g == a.end() || !g->is_number() || !std::isfinite(g->get<double>()) || g->get<double>() <= 0)
              throw ScriptError("needs \"gap\": the thumb-to-finger distance to reach, more than 0 metres");
            const float gap = g->get<float>();
            const double duration = seconds_key(a, "duration");
            // The default tips depend on the hand. "thumb" and "fingers" replace them
            // independently, so giving one keeps the default of the other.
            std::string thumb = left ? "Finger3" : "Finger1";
            std::vector<std::string> fingers{left ? "Finger4" : "Finger2"};
            if (auto t = a.find("thumb"); t != a.end()) thumb = name_key(*t, "thumb");
            if (auto f = a.find("fingers"); f != a.end()) {
              if (!f->is_array() || f->empty())
                throw ScriptError("\"fingers\" must be a non-empty array of node names");
              // The given list replaces the default finger instead of adding to it.
              fingers.clear();
              for (const auto& x : *f) fingers.push_back(name_key(x, "fingers"));
            }
            return [thumb, fingers, gap, duration](ScriptContext& ctx) {
              SceneNode& t = ctx.find_node(thumb);
              std::vector<SceneNode*> tips{&t};
              for (const auto& f : fingers) tips.push_back(&ctx.find_node(f));
              // Stays empty when the thumb has no parent; has_hand below tells that case from a
              // parent that was destroyed later.
              std::weak_ptr<SceneNode> hand = t.parent() ? t.parent()->weak_from_this() : std::weak_ptr<SceneNode>();
              const glm::mat4 to_world = t.parent() ? t.parent()->local_to_world() : glm::mat4(1.0f);
              // Finger positions also go into the thumb's parent space, whatever their own parents
              // are, so that all tips share one frame.
              const glm::mat4 to_hand = glm::inverse(to_world);
              std::vector<Vec3> start;
              start.reserve(tips.size());
              for (SceneNode* n : tips) start.push_back(apply(to_hand, n->position()));
              Vec3 mean(0.0f);
              for (std::size_t i = 1; i < start.size(); ++i) mean += start[i];
              // The thumb is at index 0 and the finger list is never empty, so the divisor is at
              // least 1.
              mean /= static_cast<float>(start.size() - 1);
              // Example: thumb at x = 0, one finger at x = 0.08 and a gap of 0.02 give a centre of
              // 0.04 and targets of 0.03 and 0.05, which are 0.02 apart.
              const Vec3 centre = (start[0] + mean) * 0.5f;
              for (std::size_t i = 0; i < tips.size(); ++i) {
                const Vec3 d = start[i] - centre;
                const float len = glm::length(d);
                // Written as a negation so that a NaN length is rejected too. Without a usable
                // length the division below has no direction to give.
                if (!(len > 1e-6f))
                  throw ScriptError(fmt::format("\"{}\" is at the grip's centre: no direction to close or open along",
                                                tips[i]->name()));
                const Vec3 target = centre + (d / len) * (gap * 0.5f);
                std::weak_ptr<SceneNode> weak = tips[i]->weak_from_this();
                const bool has_hand = t.parent() != nullptr;
                const Vec3 from = start[i];
                const std::string name = tips[i]->name();
                const double at = ctx.action().at;
                World& world = ctx.world;
                // The step copies what it needs and keeps only the world by reference; it does not
                // hold on to ctx.
                ctx.run_each_frame(step_key(*tips[i]), [=, &world]() -> bool {
                  auto n = weak.lock();
                  if (!n || n->destroyed())
                    throw ScriptError(fmt::format("the node \"{}\" was destroyed while it moved", name));
                  auto p = hand.lock();
                  if (has_hand && (!p || p->destroyed()))
                    throw ScriptError(fmt::format("the hand of \"{}\" was destroyed while it gripped", name));
                  const float u = static_cast<float>(progress(world, at, duration));
                  // The end uses the target itself, so no rounding from the interpolation remains.
                  const Vec3 local = u >= 1.0f ? target : from + (target - from) * u;
                  // The hand's matrix is read again each frame, so the tips close correctly while
                  // the hand itself is moving.
                  n->set_position(has_hand ? apply(p->local_to_world(), local) : local);
                  return u < 1.0f;
                });
              }
            };
          }};
}

// Carry: the node moves from where it is through the path's points at an even speed,
// reaching the last one `duration` seconds after the action's time.
ActionHandler carry_action() {
  return {{"node", "path", "duration", "space", "rig"}, [](const json& a) -> ActionRun {
            auto nk = a.find("node");
            if (nk == a.end()) throw ScriptError("needs \"node\": the name or path of the node to carry");
            const std::string name = name_key(*nk, "node");
            auto pk = a.find("path");
            if (pk == a.end() || !pk->is_array() || pk->empty())
              throw ScriptError("needs \"path\": a non-empty array of positions [x, y, z]");
            std::vector<Vec3> path;
            for (std::size_t i = 0; i < pk->size(); ++i) path.push_back(position((*pk)[i], fmt::format("path[{}]", i)));
            const double duration = seconds_key(a, "duration");
            const ScriptSpace space = ScriptSpace::read(a);
            return [name, path, duration, space](ScriptContext& ctx) {
              SceneNode& node = ctx.find_node(name);
              // A function rather than a matrix: it is called once now for the start point and
              // again in every frame.
              auto frame = space.frame_of(ctx, node);
              // The node's present position becomes the first point, so the move starts without a
              // jump and a path of one position is enough.
              std::vector<Vec3> points{apply(glm::inverse(frame()), node.position())};
              points.insert(points.end(), path.begin(), path.end());
              // Running distance from the start to each point, which turns a share of time into a
              // share of the way and so keeps the speed even across segments of different length.
              std::vector<float> lengths{0.0f};
              for (std::size_t i = 1; i < points.size(); ++i)
                lengths.push_back(lengths.back() + glm::distance(points[i - 1], points[i]));
              std::weak_ptr<SceneNode> weak = node.weak_from_this();
              const double at = ctx.action().at;
              World& world = ctx.world;
              ctx.run_each_frame(step_key(node), [=, &world]() -> bool {
                auto n = weak.lock();
                if (!n || n->destroyed())
                  throw ScriptError(fmt::format("the node \"{}\" was destroyed while it moved", name));
                const double u = progress(world, at, duration);
                // Used as it is at the end of the time, and throughout when all points coincide
                // and there is no length to divide up.
                Vec3 p = points.back();
                if (u < 1.0 && lengths.back() > 0.0f) {
                  const float s = static_cast<float>(u) * lengths.back();
                  // Finds the segment holding distance s. For points at x = 0, 1 and 4 the lengths
                  // are 0, 1 and 4; at half time s = 2, so i becomes 2, f is 1/3 and p is x = 2.
                  // The bound on i keeps it on the last segment.
                  std::size_t i = 1;
                  while (i + 1 < points.size() && lengths[i] < s) ++i;
                  const float seg = lengths[i] - lengths[i - 1];
                  // Repeated points make a segment of length 0; taking its end avoids dividing by
                  // zero.
                  const float f = seg > 0.0f ? (s - lengths[i - 1]) / seg : 1.0f;
                  p = points[i - 1] + (points[i] - points[i - 1]) * f;
                }
                n->set_position(apply(frame(), p));
                return u < 1.0;
              });
            };
          }};
}

}  // namespace

// Without "space" the kind stays World, so a "rig" given alone is rejected by the check below.
ScriptSpace ScriptSpace::read(const json& a) {
  ScriptSpace s;
  if (auto it = a.find("space"); it != a.end()) {
    if (*it == "world")
      s.kind = Kind::World;
    else if (*it == "parent")
      s.kind = Kind::Parent;
    else if (*it == "tracking")
      s.kind = Kind::Tracking;
    else
      throw ScriptError(fmt::format("\"space\" must be \"world\", \"parent\" or \"tracking\", found {}", it->dump()));
  }
  if (auto it = a.find("rig"); it != a.end()) {
    if (s.kind != Kind::Tracking) throw ScriptError("\"rig\" belongs to \"space\": \"tracking\"");
    s.rig = name_key(*it, "rig");
  }
  return s;
}

// The returned function captures nothing of this ScriptSpace, so it may outlive it. For Tracking
// the rig is looked up once, here, and a missing node is reported by a throw when the function is
// called.
std::function<glm::mat4()> ScriptSpace::frame_of(ScriptContext& ctx, SceneNode& node) const {
  const auto missing = [](const std::string& what) {
    return ScriptError(fmt::format("the {} was destroyed while the node moved", what));
  };
  if (kind == Kind::World) return [] { return glm::mat4(1.0f); };
  if (kind == Kind::Parent) {
    // The node is held, not its parent, so a change of parent during the move is followed.
    std::weak_ptr<SceneNode> weak = node.weak_from_this();
    return [weak, missing] {
      auto n = weak.lock();
      if (!n || n->destroyed()) throw missing("node");
      return n->parent() ? n->parent()->local_to_world() : glm::mat4(1.0f);
    };
  }
  XrRig& r = ctx.find_rig(rig);
  SceneNode& eye = r.center_eye();
  // A centre eye without a parent falls back to the rig's own node.
  SceneNode& tracking = eye.parent() ? *eye.parent() : r.node();
  std::weak_ptr<SceneNode> weak = tracking.weak_from_this();
  return [weak, missing] {
    auto n = weak.lock();
    if (!n || n->destroyed()) throw missing("tracking space");
    return n->local_to_world();
  };
}

void add_hand_actions(ActionTable& table) {
  table.add("grip", grip_action());
  table.add("carry", carry_action());
}

}  // namespace rehabvr::host::runner
