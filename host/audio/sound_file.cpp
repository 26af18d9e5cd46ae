/*
 * Decodes a sound file into mono floats and converts them to the requested rate.
 * read_sound_as_mono() averages the channels block by block, collects the whole file in memory and
 * passes it to resample_linear(). Unusable input ends in a SoundFileError, and the file handle is
 * closed on every way out.
 */
#include "host/audio/sound_file.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include <fmt/format.h>
#include <sndfile.h>

namespace rehabvr::host::audio {

std::vector<float> resample_linear(const std::vector<float>& in, int from_rate, int to_rate) {
  if (from_rate == to_rate || in.empty()) return in;
  const auto out_len = static_cast<std::size_t>(std::llround(static_cast<double>(in.size()) * to_rate / from_rate));
  std::vector<float> out(out_len);
  const double step = static_cast<double>(from_rate) / to_rate;
  for (std::size_t i = 0; i < out_len; ++i) {
    const double pos = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    const float a = in[std::min(k, in.size() - 1)];
    // Past the last sample both neighbours are that sample, so its value is held. Three samples
    // taken from 22050 to 44100 give six, and the last, at position 2.5, repeats in[2].
    const float b = in[std::min(k + 1, in.size() - 1)];
    out[i] = static_cast<float>(a + (b - a) * frac);
  }
  return out;
}

std::vector<float> read_sound_as_mono(const std::string& path, int rate, SoundFileInfo* info) {
  SF_INFO sfi{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &sfi), sf_close);
  if (!file) throw SoundFileError(fmt::format("{}: cannot read the sound file: {}", path, sf_strerror(nullptr)));
  if (sfi.channels < 1 || sfi.samplerate < 1)
    throw SoundFileError(fmt::format("{}: the sound file has no channels or no sample rate", path));
  // Integer formats read as floats in -1..1, as a microphone delivers them.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> frame(static_cast<std::size_t>(sfi.channels) * 4096);
  std::vector<float> mono;
  for (;;) {
    // Counts are in frames, one sample per channel, so the buffer holds 4096 times the channel
    // count.
    const sf_count_t got = sf_readf_float(file.get(), frame.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      float sum = 0.0f;
      for (int c = 0; c < sfi.channels; ++c) sum += frame[static_cast<std::size_t>(f * sfi.channels + c)];
      const float v = sum / static_cast<float>(sfi.channels);
      // Checked after averaging, so one NaN or infinite channel is enough to reject the frame.
      if (!std::isfinite(v))
        throw SoundFileError(fmt::format("{}: frame {} is not a finite number", path, mono.size()));
      mono.push_back(v);
    }
  }
  if (mono.empty()) throw SoundFileError(fmt::format("{}: the sound file holds no samples", path));
  // Reports the file's own rate and length, before resampling.
  if (info) *info = {sfi.samplerate, sfi.channels, static_cast<long long>(mono.size())};
  return resample_linear(mono, sfi.samplerate, rate);
}

}  // namespace rehabvr::host::audio
