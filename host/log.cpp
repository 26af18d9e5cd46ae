/*
 * Stores log lines and passes them on to the sinks. Text is escaped before it is stored, so the
 * sinks and the lookups see the same single-line form. The time and frame on a line are whatever
 * set_clock() last supplied.
 */
#include "host/log.hpp"

#include <algorithm>

namespace rehabvr::host {

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

std::string escape_control(std::string_view text) {
  // Tested as unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) are not taken
  // for control characters.
  const auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(text.begin(), text.end(), is_control)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        // High digit first: byte 0x1b becomes \x1b.
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  return out;
}

void Log::write(LogLevel level, std::string text) {
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    text = escape_control(text);
  lines_.push_back(LogLine{level, std::move(text), scene_time_, frame_});
  const LogLine& line = lines_.back();
  // A sink must not write to this log: the append could reallocate `lines_` and leave `line`
  // dangling.
  for (const auto& sink : sinks_) sink(line);
}

bool Log::contains(std::string_view text) const {
  // Compares with the stored, escaped text, so a search string holding a raw newline never
  // matches.
  return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text == text; });
}

bool Log::contains(LogLevel level, std::string_view text) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const LogLine& l) { return l.level == level && l.text == text; });
}

std::size_t Log::count(std::string_view text) const {
  return static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text == text; }));
}

std::vector<std::string> Log::texts(LogLevel level) const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.level == level) out.push_back(l.text);
  return out;
}

}  // namespace rehabvr::host
