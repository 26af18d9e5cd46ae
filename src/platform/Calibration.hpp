#pragma once
// The calibration record of a station: the four edge angles of a view frustum
// and two distances, with the frustum extents derived from them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rehabvr::platform {

class Calibration {
 public:
  using Time = std::chrono::sys_time<std::chrono::microseconds>;
  // The zero date: 0001-01-01T00:00:00.
  static constexpr Time kZeroDate =
      Time(std::chrono::sys_days(std::chrono::year(1) / std::chrono::January / 1).time_since_epoch());
  // π/180 in single precision.
  static constexpr float deg = 0.017453292f;

  std::int32_t CalibartionId = 0;  // not serialized
  Time DateAndTime = kZeroDate;
  std::optional<std::string> StationName;
  std::optional<std::string> IP;
  float TopAngle = 70.0f;
  float BottomAngle = 70.0f;
  float RightAngle = 70.0f;
  float LeftAngle = 70.0f;
  float DistanceMedian = 0.6f;
  float FloorDistance = 0.0f;

  float TopAngleRad() const { return TopAngle * deg; }
  float BottomAngleRad() const { return BottomAngle * deg; }
  float RightAngleRad() const { return RightAngle * deg; }
  float LeftAngleRad() const { return LeftAngle * deg; }

  // |DistanceMedian × sin(angle)|: how far from the axis the point at
  // DistanceMedian along that edge lies.
  float FrustumTopAngle() const;
  float FrustumBottomAngle() const;
  float FrustumRightAngle() const;
  float FrustumLeftAngle() const;

  // A new list: TopAngle, BottomAngle, RightAngle, LeftAngle.
  std::vector<float> AllAngles() const;

  float MinFrustumLeftRightAngle() const;
  float MinFrustumTopBottomtAngle() const;
  float MaxFrustumInAxis() const;
};

}  // namespace rehabvr::platform
