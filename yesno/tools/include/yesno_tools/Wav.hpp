#pragma once
// Reading recorded answers from sound files (libsndfile) for the command line.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

namespace rehabvr::yesno_tools {

// A file that cannot be used; the message names the file and the reason.
class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MonoRecording {
  std::vector<float> samples;  // at most the requested number, in -1..1 for integer formats
  int sampleRate = 0;
  std::int64_t framesInFile = 0;  // as the file's header tells; may exceed samples.size()
};

// Reads the first maxFrames samples of a mono sound file (WAV or any other
// format libsndfile reads) as floats, integer formats scaled to -1..1 as a
// microphone delivers them. Throws WavError when the file cannot be opened or
// read, has more than one channel, is not sampled at requiredRate Hz, or holds
// a sample that is not a finite number.
MonoRecording ReadMonoRecording(const std::filesystem::path& path, int requiredRate,
                                std::size_t maxFrames = std::numeric_limits<std::size_t>::max());

}  // namespace rehabvr::yesno_tools
