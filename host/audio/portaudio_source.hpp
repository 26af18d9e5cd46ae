#pragma once
// A real capture device through PortAudio. The device is opened for one input
// channel of 32-bit floats at 44100 samples per second; a device that does not offer
// that rate is opened at its own default rate and resampled to 44100 (linear
// interpolation), which the start message in the log names. PortAudio's callback
// thread hands the samples over through a lock-free ring of 4 s; deliver() moves them
// into the clip on the main thread. Samples lost because the main thread fell more
// than 4 s behind are replaced by silence, so positions keep to real time.
//
// ALSA and JACK print their probing noise on the error stream when PortAudio starts
// on a machine without a sound card; it is silenced before PortAudio starts.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/microphone.hpp"

namespace rehabvr::host::audio {

class PortAudioSource : public CaptureSource {
 public:
  // `preferred`: the device that stands as the default one (empty: PortAudio's
  // default input device).
  explicit PortAudioSource(std::string preferred = {});
  ~PortAudioSource() override;
  PortAudioSource(const PortAudioSource&) = delete;
  PortAudioSource& operator=(const PortAudioSource&) = delete;

  std::string kind() const override { return "portaudio"; }
  std::vector<std::string> devices() const override;
  std::string default_device() const override;
  void start(const std::string& device, int rate, double now) override;
  void stop() override;
  void deliver(double now, CaptureClip& clip) override;

  // Why PortAudio could not start (empty when it did).
  const std::string& init_error() const { return init_error_; }
  // The rate the device was opened at (0 before start).
  double device_rate() const { return device_rate_; }
  std::uint64_t dropped_samples() const { return dropped_.load(std::memory_order_relaxed); }

  // Called on PortAudio's thread.
  void on_input(const float* samples, unsigned long count);

 private:
  bool initialized_ = false;
  std::string init_error_;
  std::string preferred_;
  void* stream_ = nullptr;
  double device_rate_ = 0.0;
  int rate_ = kCaptureRate;

  std::vector<float> ring_;
  std::atomic<std::uint64_t> written_{0};  // by the callback
  std::atomic<std::uint64_t> read_{0};     // by deliver
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t dropped_delivered_ = 0;

  // Resampling state (device rate != capture rate).
  std::vector<float> in_;      // input samples from number in_base_ on
  std::int64_t in_base_ = 0;
  double next_pos_ = 0.0;      // input position of the next output sample
  std::vector<float> out_;     // reused
};

}  // namespace rehabvr::host::audio
