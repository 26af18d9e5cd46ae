#pragma once
// The grabbable object of the hand rig. For now it carries the two process-wide
// hand locks: whether the left and the right hand may make a permanent grab.
// The element/step runner closes both while its start clip plays.
#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::hands {

class MyGrabbableObject_2 : public host::Component {
 public:
  static constexpr const char* kTypeName = "MyGrabbableObject_2";
  static void bind(host::Binder<MyGrabbableObject_2>& b);

  // Process-wide hand locks, shared by every grabbable object; open at start.
  static inline bool canGrabLeft = true;
  static inline bool canGrabRight = true;
};

}  // namespace rehabvr::hands
