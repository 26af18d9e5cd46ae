/*
 * Loads at most maxFrames samples of a mono sound file as floats through libsndfile, throwing
 * WavError if the file cannot be opened or read, or has the wrong format.
 */
#include "yesno_tools/Wav.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace rehabvr::yesno_tools {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

MonoRecording ReadMonoRecording(const std::filesystem::path& path, int requiredRate,
                                std::size_t maxFrames) {
  const std::string name = path.string();
  // Zeroed because sf_open in read mode expects the format field to be 0.
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(name.c_str(), SFM_READ, &info));
  if (!file) {
    // With no handle yet, a null argument fetches the error of the failed open.
    throw WavError(name + ": cannot open: " + sf_strerror(nullptr));
  }
  if (info.channels != 1) {
    throw WavError(name + ": has " + std::to_string(info.channels) +
                   " channels; a mono recording is needed");
  }
  if (info.samplerate != requiredRate) {
    throw WavError(name + ": is sampled at " + std::to_string(info.samplerate) +
                   " Hz; the classifier works on " + std::to_string(requiredRate) + " Hz only");
  }

  MonoRecording rec;
  rec.sampleRate = info.samplerate;
  // Whole-file length, so it can exceed samples.size() when maxFrames cuts the read short.
  rec.framesInFile = info.frames;
  constexpr std::size_t kChunk = 8192;
  std::vector<float> chunk(kChunk);
  while (rec.samples.size() < maxFrames) {
    // With maxFrames 10000, the passes ask for 8192 and then 1808 frames.
    const std::size_t want = std::min(kChunk, maxFrames - rec.samples.size());
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), static_cast<sf_count_t>(want));
    // End of file and a read error both stop here; sf_error below tells them apart.
    if (got <= 0) break;
    rec.samples.insert(rec.samples.end(), chunk.begin(), chunk.begin() + got);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw WavError(name + ": cannot read: " + sf_strerror(file.get()));
  }
  for (std::size_t i = 0; i < rec.samples.size(); ++i) {
    // Float-encoded files can carry NaN or infinity.
    if (!std::isfinite(rec.samples[i])) {
      throw WavError(name + ": sample " + std::to_string(i) + " is not a finite number");
    }
  }
  return rec;
}

}  // namespace rehabvr::yesno_tools
