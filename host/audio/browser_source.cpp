/*
 * Hands samples from a feeding thread to the frame's thread through one vector guarded by a mutex,
 * and leaves the timeline to the simulated source underneath.
 */
#include "host/audio/browser_source.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace rehabvr::host::audio {

void BrowserSource::start(const std::string& device, int rate, double now) {
  if (device != kDeviceName)
    throw std::runtime_error(fmt::format("no microphone \"{}\" (the page's is \"{}\")", device, kDeviceName));
  SimulatedSource::start(SimulatedSource::kDeviceName, rate, now);
}

bool BrowserSource::feed(std::span<const float> samples) {
  std::lock_guard lock(mutex_);
  // A batch is refused whole, so no part of it is stored.
  if (waiting_.size() + samples.size() > kMaxWaiting) return false;
  waiting_.reserve(waiting_.size() + samples.size());
  // Finiteness is tested first because std::clamp passes a NaN through.
  for (const float v : samples) waiting_.push_back(std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f);
  return true;
}

std::vector<float> BrowserSource::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, {});
}

}  // namespace rehabvr::host::audio
