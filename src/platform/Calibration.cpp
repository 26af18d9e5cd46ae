/*
 * Derives frustum extents from the edge angles and DistanceMedian. Nothing is cached, so a changed
 * field shows in the next call.
 */
#include "platform/Calibration.hpp"

#include <algorithm>
#include <cmath>

namespace rehabvr::platform {

namespace {
// The absolute value makes the sign of the angle irrelevant: 0.6 at 70° or −70° gives about 0.564.
float extent(float distance, float angle) { return std::fabs(distance * std::sin(angle * Calibration::deg)); }
}  // namespace

float Calibration::FrustumTopAngle() const { return extent(DistanceMedian, TopAngle); }
float Calibration::FrustumBottomAngle() const { return extent(DistanceMedian, BottomAngle); }
float Calibration::FrustumRightAngle() const { return extent(DistanceMedian, RightAngle); }
float Calibration::FrustumLeftAngle() const { return extent(DistanceMedian, LeftAngle); }

std::vector<float> Calibration::AllAngles() const { return {TopAngle, BottomAngle, RightAngle, LeftAngle}; }

float Calibration::MinFrustumLeftRightAngle() const { return std::min(FrustumLeftAngle(), FrustumRightAngle()); }
float Calibration::MinFrustumTopBottomtAngle() const { return std::min(FrustumTopAngle(), FrustumBottomAngle()); }
// Takes the narrower side of each axis, then the wider axis: sides of 0.52 and 0.56 with 0.30 and
// 0.40 give 0.52.
float Calibration::MaxFrustumInAxis() const {
  return std::max(MinFrustumLeftRightAngle(), MinFrustumTopBottomtAngle());
}

}  // namespace rehabvr::platform
