#pragma once
// Date-and-time texts of the score record.
#include <chrono>
#include <string>

namespace rehabvr::host {
class World;
}

namespace rehabvr::platform {

// The round-trip form of a local time: 2024-05-01T12:34:56.1234567+02:00
// (date, "T", time with seven fractional digits, i.e. 100 ns, truncated, and
// the offset from UTC as +hh:mm or -hh:mm).
std::string RoundTripDateTime(std::chrono::system_clock::time_point t, std::chrono::seconds utc_offset);
// The same for `t` in the local time zone of the process (TZ).
std::string RoundTripDateTime(std::chrono::system_clock::time_point t);
// Now, local time, round-trip form.
std::string RoundTripNow();
// The session's now (World::wall_clock) in round-trip form: with a fixed start time in
// its own offset from UTC, else in the local time zone.
std::string RoundTripNow(const host::World& world);

// The plain form of a local time, as a new score record carries it:
// 05/01/2024 12:34:56 (month/day/year, 24-hour clock).
std::string DefaultDateTime(std::chrono::system_clock::time_point t);

// The offset of the local time zone from UTC at `t`.
std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point t);

}  // namespace rehabvr::platform
