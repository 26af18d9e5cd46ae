#include "host/runner/printed_log.hpp"

#include <fmt/format.h>

namespace rehabvr::host::runner {

namespace {
std::string format_line(double time, LogLevel level, std::string_view text) {
  return fmt::format("[{:8.3f}] {}: {}\n", time, to_string(level), text);
}
bool same(const LogLine& a, const LogLine& b) { return a.level == b.level && a.text == b.text; }
bool same(const std::vector<LogLine>& a, const std::vector<LogLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
}  // namespace

std::string PrintedLog::add(const LogLine& line) {
  std::string out;
  if (line.frame != frame_) {
    out = end_frame();
    frame_ = line.frame;
  }
  current_.push_back(line);
  return out;
}

std::string PrintedLog::end_frame() {
  if (current_.empty()) return {};
  if (same(current_, last_)) {
    ++repeated_frames_;
    repeat_time_ = current_.back().scene_time;
    current_.clear();
    return {};
  }
  std::string out = end_repeats();
  for (std::size_t i = 0; i < current_.size();) {
    const LogLine& l = current_[i];
    std::size_t j = i + 1;
    while (j < current_.size() && same(current_[j], l)) ++j;
    out += format_line(l.scene_time, l.level, l.text);
    if (const std::size_t more = j - i - 1; more > 0)
      out += format_line(current_[j - 1].scene_time, l.level,
                         fmt::format("(the line above repeated {} more time{})", more, more == 1 ? "" : "s"));
    i = j;
  }
  last_ = std::move(current_);
  current_.clear();
  return out;
}

std::string PrintedLog::end_repeats() {
  if (repeated_frames_ == 0) return {};
  const std::size_t n = repeated_frames_;
  repeated_frames_ = 0;
  const LogLevel level = last_.size() == 1 ? last_.front().level : LogLevel::Info;
  const std::string what = last_.size() == 1 ? "the line above" : fmt::format("the {} lines of the frame above", last_.size());
  return format_line(repeat_time_, level,
                     fmt::format("({} repeated in {} more frame{}, the last at {:.3f})", what, n, n == 1 ? "" : "s",
                                 repeat_time_));
}

std::string PrintedLog::flush() {
  std::string out = end_frame();
  out += end_repeats();
  return out;
}

}  // namespace rehabvr::host::runner
