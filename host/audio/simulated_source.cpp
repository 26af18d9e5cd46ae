/*
 * Plays sounds scheduled by sample number into a capture clip, as if a microphone had heard them.
 * say() turns scene time into a sample number and files the sound in a list sorted by start.
 * deliver() mixes whatever overlaps the span from next_ to the current time, then moves next_ to
 * its end. It writes nothing before start() or after stop().
 */
#include "host/audio/simulated_source.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace rehabvr::host::audio {

std::int64_t SimulatedSource::sample_at(double t) const { return std::llround(t * rate_); }

void SimulatedSource::start(const std::string& device, int rate, double now) {
  if (device != kDeviceName)
    throw std::runtime_error(fmt::format("no microphone \"{}\" (the simulated one is \"{}\")", device, kDeviceName));
  rate_ = rate;
  running_ = true;
  // Needs the new rate_, which sample_at() multiplies by.
  next_ = sample_at(now);
}

void SimulatedSource::say(double at, std::vector<float> samples) {
  if (samples.empty()) return;
  Sound s{sample_at(at), std::move(samples)};
  // Sorting by start lets deliver() stop at the first sound that begins too late.
  auto it = std::upper_bound(sounds_.begin(), sounds_.end(), s.first,
                             [](std::int64_t f, const Sound& x) { return f < x.first; });
  sounds_.insert(it, std::move(s));
}

void SimulatedSource::set_noise_floor(float level, std::uint32_t seed) {
  noise_ = std::max(0.0f, level);
  noise_rng_.seed(seed);
}

void SimulatedSource::deliver(double now, CaptureClip& clip) {
  if (!running_) return;
  const std::int64_t target = sample_at(now);
  // Sounds that ended before the next sample are gone.
  while (!sounds_.empty() && sounds_.front().first + static_cast<std::int64_t>(sounds_.front().samples.size()) <= next_)
    sounds_.pop_front();
  if (target <= next_) return;
  const std::int64_t count = target - next_;
  bool any = noise_ > 0.0f;
  for (const Sound& s : sounds_) {
    if (s.first >= target) break;
    // A finished sound can remain listed behind a longer, earlier one, so its end is checked too.
    if (s.first + static_cast<std::int64_t>(s.samples.size()) > next_) any = true;
  }
  if (!any) {
    clip.write_silence(count);
    next_ = target;
    return;
  }
  // Frames are short; a long gap (a first frame late in the run) goes in pieces.
  constexpr std::int64_t kPiece = 1 << 16;
  for (std::int64_t from = next_; from < target; from += kPiece) {
    const std::int64_t n = std::min(kPiece, target - from);
    staging_.assign(static_cast<std::size_t>(n), 0.0f);
    if (noise_ > 0.0f) {
      std::uniform_real_distribution<float> noise(-noise_, noise_);
      for (float& v : staging_) v = noise(noise_rng_);
    }
    for (const Sound& s : sounds_) {
      if (s.first >= from + n) break;
      // For a first frame of samples 0 to 734 and a sound starting at 441, t runs from 441 to 734;
      // the next frame resumes at s.samples[294].
      const std::int64_t lo = std::max(from, s.first);
      const std::int64_t hi = std::min(from + n, s.first + static_cast<std::int64_t>(s.samples.size()));
      for (std::int64_t t = lo; t < hi; ++t)
        staging_[static_cast<std::size_t>(t - from)] += s.samples[static_cast<std::size_t>(t - s.first)];
    }
    // A capture device clips: what it delivers lies in -1 .. 1.
    for (float& v : staging_) v = std::clamp(v, -1.0f, 1.0f);
    clip.write(staging_);
  }
  next_ = target;
}

}  // namespace rehabvr::host::audio
