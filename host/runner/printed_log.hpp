#pragma once
// The log as the runner prints it: "[  12.347] info: text", with a run of consecutive
// identical lines (same level and text) printed once and followed by one line saying
// how often it repeated, so that a per-frame line does not flood the output. The
// world's in-memory log and the trace keep every line.
#include <cstddef>
#include <string>

#include "host/log.hpp"

namespace rehabvr::host::runner {

class PrintedLog {
 public:
  // The text to print for this line ("" while it repeats the line before).
  std::string add(const LogLine& line);
  // The repeat count of a run still open ("" when there is none); call at the end.
  std::string flush();

 private:
  bool have_last_ = false;
  LogLevel last_level_ = LogLevel::Info;
  std::string last_text_;
  std::size_t repeats_ = 0;  // lines equal to the last printed one, not printed
  double last_time_ = 0.0;
};

}  // namespace rehabvr::host::runner
