/*
 * Measures a sound file from its header through libsndfile, without reading samples.
 */
#include "host/assets.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <sndfile.h>

namespace rehabvr::host {

std::shared_ptr<AudioClip> AudioClip::from_file(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error(fmt::format("cannot read the sound file {}: {}", path, sf_strerror(nullptr)));
  sf_close(f);
  if (info.samplerate <= 0) throw std::runtime_error(fmt::format("the sound file {} has no sample rate", path));
  // The rate was checked above because it divides here: 88200 frames at 44100 Hz give 2 s,
  // whatever the channel count.
  auto clip = std::make_shared<AudioClip>(path, static_cast<double>(info.frames) / info.samplerate);
  clip->set_format(info.samplerate, info.channels);
  return clip;
}

}  // namespace rehabvr::host
