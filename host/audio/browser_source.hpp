#pragma once
// The microphone of a browser page (`rehabvr play --microphone browser`): the device
// "browser". The page's samples (44100 Hz mono) are fed from any thread and wait
// until the program's frame takes them and says them on the timeline of the
// simulated microphone underneath, at the scene time of the frame, as a trainee
// script's `say` does: a recording of the session replays them in the same sample
// time. The scene's own sound files are said on the same timeline.
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/audio/simulated_source.hpp"

namespace rehabvr::host::audio {

class BrowserSource : public SimulatedSource {
 public:
  static constexpr const char* kDeviceName = "browser";
  // At most this many samples wait to be taken (a minute); more are dropped.
  static constexpr std::size_t kMaxWaiting = static_cast<std::size_t>(60) * kCaptureRate;

  std::string kind() const override { return "browser"; }
  std::vector<std::string> devices() const override { return {kDeviceName}; }
  std::string default_device() const override { return kDeviceName; }
  void start(const std::string& device, int rate, double now) override;

  // Any thread: the page's samples, clipped to -1 .. 1 (a sample that is not a
  // number is silence). Returns false when they were dropped (too many waiting).
  bool feed(std::span<const float> samples);
  // The frame's thread: the samples fed since the last call.
  std::vector<float> take();

 private:
  std::mutex mutex_;
  std::vector<float> waiting_;
};

}  // namespace rehabvr::host::audio
