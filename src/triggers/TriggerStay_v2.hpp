#pragma once
// TriggerStay_v2: an animation driven by several sub-volumes (`colls`) that must all
// be occupied by tagged colliders at once (say, one per finger). While they are, the
// animation runs at `speed`; otherwise it rests (style `normal`) or runs back at
// `retreatSpeed` until it is at its start again (style `retreat`). When it has run
// out `doEvent` fires; style `retreat` then switches the component off, style
// `normal` stays on and fires again on every frame while the animation stays past its end.
//
// At start every sub-volume node gets a ControllerOfAnimation that reports entries and
// leaves of tagged colliders back through CheckBool.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/animation/animator.hpp"
#include "host/codecs.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

enum class animationStype { normal = 0, retreat = 1 };

class TriggerStay_v2 : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerStay_v2";
  static void bind(host::Binder<TriggerStay_v2>& b);
  void check(host::ConfigCheck& c) const;

  // Authored.
  animationStype aniStyle = animationStype::normal;
  std::vector<host::Ref<host::SceneNode>> colls;  // sub-volumes, each with a trigger collider
  float speed = 1.0f;
  float retreatSpeed = -1.0f;
  std::string tagName;
  host::Ref<host::Animator> anim;
  host::EventHook doEvent;

  void start() override;
  void update() override;

  // Sets the occupancy flag of the sub-volume called `name` (the first of that name)
  // and recomputes whether every sub-volume is occupied.
  void CheckBool(std::string_view name, bool change);

  bool in_zone() const { return inZone; }
  const std::vector<bool>& zone_flags() const { return inZone_coll; }

 private:
  bool inZone = false;
  std::vector<bool> inZone_coll;
};

}  // namespace rehabvr::triggers

namespace rehabvr::host {
template <>
struct EnumNames<triggers::animationStype> {
  static constexpr std::array<std::pair<const char*, triggers::animationStype>, 2> values{
      {{"normal", triggers::animationStype::normal}, {"retreat", triggers::animationStype::retreat}}};
};
}  // namespace rehabvr::host
