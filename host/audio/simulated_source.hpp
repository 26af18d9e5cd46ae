#pragma once
// The simulated microphone of headless runs: silence, apart from the sounds put on
// its timeline (what the trainee script says) and an optional steady noise floor of
// the room. Samples are delivered in sample time: a frame at scene time t has
// received every sample up to number round(t x 44100) of the timeline, so a sound
// said at scene time `at` begins at sample round(at x 44100) whatever the frame rate.
// Like a capture device, it clips: the samples it delivers lie in -1 .. 1, however
// loud the sounds said and the noise add up to.
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "host/audio/microphone.hpp"

namespace rehabvr::host::audio {

class SimulatedSource : public CaptureSource {
 public:
  static constexpr const char* kDeviceName = "Simulated microphone";

  std::string kind() const override { return "simulated"; }
  std::vector<std::string> devices() const override { return {kDeviceName}; }
  std::string default_device() const override { return kDeviceName; }
  void start(const std::string& device, int rate, double now) override;
  void stop() override { running_ = false; }
  void deliver(double now, CaptureClip& clip) override;

  // Puts samples (at the capture rate) on the timeline from scene time `at` on.
  // Sounds that overlap add up; a part that lies before the samples already
  // delivered is lost.
  void say(double at, std::vector<float> samples);
  // A steady white noise of the room, uniform in -level .. level (mean magnitude
  // level / 2), under everything said; 0 is silence. Deterministic from the seed.
  void set_noise_floor(float level, std::uint32_t seed = 1);
  float noise_floor() const { return noise_; }

  // Sample number of the timeline delivered next.
  std::int64_t next_sample() const { return next_; }
  std::size_t pending_sounds() const { return sounds_.size(); }
  bool running() const { return running_; }

 private:
  struct Sound {
    std::int64_t first;  // timeline sample number
    std::vector<float> samples;
  };
  std::int64_t sample_at(double t) const;

  bool running_ = false;
  int rate_ = kCaptureRate;
  std::int64_t next_ = 0;
  std::deque<Sound> sounds_;  // ordered by first sample
  float noise_ = 0.0f;
  std::minstd_rand noise_rng_{1};
  std::vector<float> staging_;  // reused from frame to frame
};

}  // namespace rehabvr::host::audio
