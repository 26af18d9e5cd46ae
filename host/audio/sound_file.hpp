#pragma once
// Sound files for the simulated microphone: any file libsndfile reads (WAV, FLAC,
// ...), any sample rate and channel count, as mono samples at the capture rate.
#include <stdexcept>
#include <string>
#include <vector>

namespace rehabvr::host::audio {

class SoundFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SoundFileInfo {
  int rate = 0;
  int channels = 0;
  long long frames = 0;
};

// Reads the whole file: the channels averaged into one, integer formats scaled to
// -1..1, resampled to `rate` by linear interpolation between neighbouring samples.
// Throws SoundFileError naming the file when it cannot be read, is empty of frames
// that can be read, or holds a sample that is not a finite number.
std::vector<float> read_sound_as_mono(const std::string& path, int rate, SoundFileInfo* info = nullptr);

// Linear-interpolation resampling of mono samples from one rate to another.
std::vector<float> resample_linear(const std::vector<float>& in, int from_rate, int to_rate);

}  // namespace rehabvr::host::audio
