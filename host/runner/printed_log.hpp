#pragma once
// The log as the runner prints it: "[  12.347] info: text", without the floods of a
// line written every frame. Within a frame, a run of identical lines (same level and
// text) is printed once and followed by a line saying how often it repeated; a frame
// whose lines are the same as those of the last frame that wrote any is not printed,
// and one line after the run of such frames says how many there were. A frame's lines
// are printed when the next frame writes its first line (or at flush). The world's
// in-memory log and the trace keep every line.
#include <cstddef>
#include <string>
#include <vector>

#include "host/log.hpp"

namespace rehabvr::host::runner {

class PrintedLog {
 public:
  // What to print now ("" while the line waits or repeats).
  std::string add(const LogLine& line);
  // Everything still waiting; call at the end.
  std::string flush();

 private:
  std::string end_frame();
  std::string end_repeats();

  long long frame_ = -1;
  std::vector<LogLine> current_;  // lines of the frame being written
  std::vector<LogLine> last_;     // lines of the last frame that was printed
  std::size_t repeated_frames_ = 0;
  double repeat_time_ = 0.0;      // scene time of the last repeated frame
};

}  // namespace rehabvr::host::runner
