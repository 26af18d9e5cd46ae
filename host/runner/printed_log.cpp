/*
 * Collapses runs of equal log lines for printing. add() compares each line with the last printed
 * one and hands back the text to print, and flush() closes an open run with its count.
 */
#include "host/runner/printed_log.hpp"

#include <fmt/format.h>

namespace rehabvr::host::runner {

namespace {
std::string format_line(double time, LogLevel level, std::string_view text) {
  return fmt::format("[{:8.3f}] {}: {}\n", time, to_string(level), text);
}
}  // namespace

std::string PrintedLog::add(const LogLine& line) {
  if (have_last_ && line.level == last_level_ && line.text == last_text_) {
    ++repeats_;
    last_time_ = line.scene_time;
    return {};
  }
  // The open run is closed first, so its count stands directly under the line it refers to. Three
  // equal lines print once, then "repeated 2 more times".
  std::string out = flush();
  out += format_line(line.scene_time, line.level, line.text);
  have_last_ = true;
  last_level_ = line.level;
  last_text_ = line.text;
  last_time_ = line.scene_time;
  return out;
}

std::string PrintedLog::flush() {
  if (repeats_ == 0) return {};
  std::string out = format_line(last_time_, last_level_,
                                fmt::format("(the line above repeated {} more time{}, the last at {:.3f})", repeats_,
                                            repeats_ == 1 ? "" : "s", last_time_));
  repeats_ = 0;
  return out;
}

}  // namespace rehabvr::host::runner
