#pragma once
// The microphone service: the list of capture devices, the default device, and
// capture into a looping CaptureClip at 44100 samples per second, mono float.
//
// The samples come from a CaptureSource: a real device through PortAudio
// (portaudio_source.hpp), the simulated microphone of headless runs whose samples
// the trainee script says (simulated_source.hpp), or none at all. The program that
// runs a World provides one Microphone as a service (World::provide) and calls
// update() at the start of every frame, which moves the samples captured up to the
// frame's scene time into the clip; components only read the clip.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/capture_clip.hpp"

namespace rehabvr::host::audio {

inline constexpr int kCaptureRate = 44100;

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // "simulated", "portaudio", "none": for messages.
  virtual std::string kind() const = 0;
  virtual std::vector<std::string> devices() const = 0;
  // The device used when none is named; empty when there is none.
  virtual std::string default_device() const = 0;
  // Starts delivering the device's samples at `rate` from scene time `now`. Throws
  // std::runtime_error naming the device and the reason when it cannot.
  virtual void start(const std::string& device, int rate, double now) = 0;
  virtual void stop() = 0;
  // Appends to the clip the samples captured since the last call, up to scene time
  // `now` (a real device: whatever has arrived).
  virtual void deliver(double now, CaptureClip& clip) = 0;
};

// No device at all (rehabvr run --microphone none).
class NoCaptureSource : public CaptureSource {
 public:
  std::string kind() const override { return "none"; }
  std::vector<std::string> devices() const override { return {}; }
  std::string default_device() const override { return {}; }
  void start(const std::string& device, int, double) override;
  void stop() override {}
  void deliver(double, CaptureClip&) override {}
};

class Microphone {
 public:
  explicit Microphone(std::unique_ptr<CaptureSource> source);
  ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  std::vector<std::string> devices() const { return source_->devices(); }
  std::string default_device() const { return source_->default_device(); }

  // Starts capturing `device` (empty: the default device) into a new clip of
  // `seconds` at `rate` samples per second, looping or not, from scene time `now`.
  // A capture already running ends first (its clip keeps what it holds). Returns null
  // when it cannot start; last_error() tells why. Only kCaptureRate is offered.
  std::shared_ptr<CaptureClip> start(const std::string& device, bool loop, int seconds, int rate, double now);
  void end();
  bool is_recording() const { return clip_ != nullptr; }
  // The capture position of the running clip (0 when none runs).
  std::int64_t position() const { return clip_ ? clip_->position() : 0; }
  const std::string& device() const { return device_; }
  const std::shared_ptr<CaptureClip>& clip() const { return clip_; }
  const std::string& last_error() const { return last_error_; }

  // Moves what was captured up to scene time `now` into the running clip.
  void update(double now);

  CaptureSource& source() { return *source_; }

 private:
  std::unique_ptr<CaptureSource> source_;
  std::shared_ptr<CaptureClip> clip_;
  std::string device_;
  std::string last_error_;
};

// The microphone of a run by its choice: "simulated" (SimulatedSource), "browser"
// (BrowserSource: a page's microphone over the simulated one), "none"
// (NoCaptureSource), "default" (the system's default capture device through
// PortAudio) or the name of a capture device. Null when the choice names a device
// that is not there; *error then says why and lists the devices there are.
std::unique_ptr<Microphone> make_microphone(const std::string& choice, std::string* error);

}  // namespace rehabvr::host::audio
