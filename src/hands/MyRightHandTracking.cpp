/*
 * Mirrors the left hand's component: each distance request passes Thumb and OtherFingers to the
 * common inter_fingers_distance helper with nothing cached, while start merely reports an empty
 * finger list.
 */
#include "hands/MyRightHandTracking.hpp"

#include "hands/finger_distance.hpp"
#include "host/world.hpp"

namespace rehabvr::hands {

void MyRightHandTracking::bind(host::Binder<MyRightHandTracking>& b) {
  b.field("Thumb", &MyRightHandTracking::Thumb).field("OtherFingers", &MyRightHandTracking::OtherFingers);
}

float MyRightHandTracking::RightInterFingersDistance() const { return inter_fingers_distance(Thumb, OtherFingers); }

void MyRightHandTracking::start() {
  if (OtherFingers.empty())
    world().report_error(*this, "start", "OtherFingers is empty: the hand needs at least one finger besides the thumb");
}

}  // namespace rehabvr::hands
