#pragma once
// MyLeftHandTracking: on the left hand node; measures how closed the hand is as the
// average distance from the thumb tip to the other finger tips (metres, on every read).
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::hands {

class MyLeftHandTracking : public host::Component {
 public:
  static constexpr const char* kTypeName = "MyLeftHandTracking";
  static void bind(host::Binder<MyLeftHandTracking>& b);
  void check(host::ConfigCheck& c) const {
    if (OtherFingers.empty()) c.error("OtherFingers", "needs at least one finger besides the thumb");
    c.require_each(OtherFingers.items(), "OtherFingers");
  }

  // Authored.
  host::Ref<host::SceneNode> Thumb;
  host::List<host::Ref<host::SceneNode>> OtherFingers;  // at least one

  float LeftInterFingersDistance() const;

  // An empty finger list is reported once when the rig starts.
  void start() override;
};

}  // namespace rehabvr::hands
