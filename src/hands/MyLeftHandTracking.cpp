/*
 * Hands the Thumb and OtherFingers nodes to inter_fingers_distance, the same helper the right hand
 * uses, on each call and stores no result; start only reports an empty finger list.
 */
#include "hands/MyLeftHandTracking.hpp"

#include "hands/finger_distance.hpp"
#include "host/world.hpp"

namespace rehabvr::hands {

void MyLeftHandTracking::bind(host::Binder<MyLeftHandTracking>& b) {
  b.field("Thumb", &MyLeftHandTracking::Thumb).field("OtherFingers", &MyLeftHandTracking::OtherFingers);
}

float MyLeftHandTracking::LeftInterFingersDistance() const { return inter_fingers_distance(Thumb, OtherFingers); }

void MyLeftHandTracking::start() {
  if (OtherFingers.empty())
    world().report_error(*this, "start", "OtherFingers is empty: the hand needs at least one finger besides the thumb");
}

}  // namespace rehabvr::hands
