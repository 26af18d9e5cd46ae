#pragma once
#include <chrono>
#include <cstdint>

namespace rehabvr::streaming {

// The millisecond clock of the tick window: Unix milliseconds on the UTC wall clock.
class DateTimeHelper {
 public:
  DateTimeHelper() = delete;

  // Whole milliseconds since 1970-01-01 00:00:00 UTC, truncated toward zero.
  static std::int64_t CurrentUnixTimeMillis();

 private:
  static constexpr std::chrono::sys_days Jan1st1970{std::chrono::year{1970} / std::chrono::January / 1};
};

}  // namespace rehabvr::streaming
