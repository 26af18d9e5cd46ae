#pragma once
// EyeCast: the gaze. Every frame it casts a ray from its node along the node's forward
// direction, up to `distance` metres, through the host's ray cast (which skips the
// layer that ray casts ignore; `mask` is not consulted). While the ray rests on
// objects with an EyeCastObject, `activeTime` grows by the frame time, and an object
// whose activatedTime lies below it is activated. Only a frame in which the ray hits
// nothing resets the time: looking straight from one gaze object to another (or over
// a node without an EyeCastObject) carries the time over.
//
// Put it on the centre eye ("CenterEyeAnchor") or a child of it; give the head's own
// colliders the layer ray casts ignore, so that the ray does not stop inside them.
#include <cstdint>

#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::gaze {

class EyeCastObject;

class EyeCast : public host::Component {
 public:
  static constexpr const char* kTypeName = "EyeCast";
  static void bind(host::Binder<EyeCast>& b);

  // Authored.
  std::int32_t mask = -1;  // offered to the author; the ray does not use it
  int distance = 100;      // length of the ray, metres

  // Run-time.
  bool active = false;       // the gaze rests on an EyeCastObject
  float activeTime = 0.0f;   // seconds on gaze objects since the ray last hit nothing

  // The node hit on the last frame, or nullptr (also once that node is destroyed).
  host::SceneNode* hitTarget() const { return hitTarget_.get(); }

  void update() override;

 private:
  void trace(const char* event, const host::SceneNode* target) const;
  host::Ref<host::SceneNode> hitTarget_;
};

}  // namespace rehabvr::gaze
