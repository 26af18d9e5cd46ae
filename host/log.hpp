#pragma once
// The scene host's log: plain text lines with a level, stamped with the scene
// time of the frame that wrote them. Every line is kept in memory (tests assert
// on them) and handed to the sinks (the runner prints them, the trace records them).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabvr::host {

enum class LogLevel { Info, Warning, Error };

std::string_view to_string(LogLevel level);

// `text` with every control character (C0, DEL) written as an escape (a backslash and
// "n", "t", "r", or "x" and two hex digits), so that text from a scene file, a script or a
// request, quoted in a message, can never split it into several lines or drive a
// terminal. Text without control characters comes back unchanged.
std::string escape_control(std::string_view text);

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::string text;
  double scene_time = 0.0;  // scene time of the frame in which the line was written
  long long frame = 0;      // frame number (0 before the first frame)
};

class Log {
 public:
  using Sink = std::function<void(const LogLine&)>;

  void info(std::string text) { write(LogLevel::Info, std::move(text)); }
  void warning(std::string text) { write(LogLevel::Warning, std::move(text)); }
  void error(std::string text) { write(LogLevel::Error, std::move(text)); }
  // Control characters in the text are escaped (escape_control): one call, one line.
  void write(LogLevel level, std::string text);

  // All lines written so far, in order.
  const std::vector<LogLine>& lines() const { return lines_; }
  // True if some line of the given level (any level when omitted) equals `text` exactly.
  bool contains(std::string_view text) const;
  bool contains(LogLevel level, std::string_view text) const;
  // Number of lines whose text equals `text` exactly.
  std::size_t count(std::string_view text) const;
  // Lines of one level.
  std::vector<std::string> texts(LogLevel level) const;

  // Sinks receive every line as it is written (on the thread that writes it: the main thread).
  void add_sink(Sink sink) { sinks_.push_back(std::move(sink)); }
  // Set by the frame loop at the start of every frame.
  void set_clock(double scene_time, long long frame) {
    scene_time_ = scene_time;
    frame_ = frame;
  }

 private:
  std::vector<LogLine> lines_;
  std::vector<Sink> sinks_;
  double scene_time_ = 0.0;
  long long frame_ = 0;
};

}  // namespace rehabvr::host
