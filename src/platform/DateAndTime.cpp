/*
 * Formats time points as text. The round-trip form adds the UTC offset to the time point and
 * splits the sum into date and time, while the plain form and LocalUtcOffset rely on the C
 * library's local time through local_tm.
 */
#include "platform/DateAndTime.hpp"

#include <fmt/format.h>

#include <ctime>

#include "host/world.hpp"

namespace rehabvr::platform {

namespace {

using namespace std::chrono;

std::tm local_tm(system_clock::time_point t) {
  // Floors, so a time before 1970 with a fraction goes to the earlier second.
  const std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

seconds LocalUtcOffset(system_clock::time_point t) { return seconds(local_tm(t).tm_gmtoff); }

std::string RoundTripDateTime(system_clock::time_point t, seconds utc_offset) {
  const auto local = t + utc_offset;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<nanoseconds>(local - day)};
  // 123456789 ns become 1234567 ticks.
  const auto ticks = duration_cast<nanoseconds>(hms.subseconds()).count() / 100;  // 100 ns units
  const auto off = utc_offset.count();
  // The sign is printed separately: -12600 s gives 3 and 30, hence -03:30.
  const auto abs_off = off < 0 ? -off : off;
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:07d}{}{:02d}:{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), ticks, off < 0 ? '-' : '+', abs_off / 3600,
                     (abs_off % 3600) / 60);
}

// Takes the offset in force at t, not now, so summer time is right for past dates.
std::string RoundTripDateTime(system_clock::time_point t) { return RoundTripDateTime(t, LocalUtcOffset(t)); }

std::string RoundTripNow() { return RoundTripDateTime(system_clock::now()); }

std::string RoundTripNow(const host::World& world) {
  const system_clock::time_point now = world.wall_clock();
  if (world.fixed_wall_clock()) return RoundTripDateTime(now, world.settings().start_utc_offset);
  return RoundTripDateTime(now);
}

std::string DefaultDateTime(system_clock::time_point t) {
  const std::tm tm = local_tm(t);
  // tm_mon counts from 0 and tm_year from 1900.
  return fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}:{:02d}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace rehabvr::platform
