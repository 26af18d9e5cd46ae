#pragma once
// MyRightHandTracking: on the right hand node; measures how closed the hand is as the
// average distance from the thumb tip to the other finger tips (metres, on every read).
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::hands {

class MyRightHandTracking : public host::Component {
 public:
  static constexpr const char* kTypeName = "MyRightHandTracking";
  static void bind(host::Binder<MyRightHandTracking>& b);
  void check(host::ConfigCheck& c) const {
    if (OtherFingers.empty()) c.error("OtherFingers", "needs at least one finger besides the thumb");
    c.require_each(OtherFingers.items(), "OtherFingers");
  }

  // Authored.
  host::Ref<host::SceneNode> Thumb;
  host::List<host::Ref<host::SceneNode>> OtherFingers;  // at least one

  float RightInterFingersDistance() const;

  // An empty finger list is reported once when the rig starts.
  void start() override;
};

}  // namespace rehabvr::hands
