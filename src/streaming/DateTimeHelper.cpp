/*
 * Reads the system clock as milliseconds since Jan1st1970; setting the clock can make later
 * readings smaller than earlier ones.
 */
#include "rehabvr/streaming/DateTimeHelper.hpp"

namespace rehabvr::streaming {

std::int64_t DateTimeHelper::CurrentUnixTimeMillis() {
  const auto sinceEpoch = std::chrono::system_clock::now() - Jan1st1970;
  // duration_cast truncates toward zero.
  return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
}

}  // namespace rehabvr::streaming
