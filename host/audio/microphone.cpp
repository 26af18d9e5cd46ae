/*
 * Runs one capture at a time by joining a CaptureSource to the clip it fills. A non-null clip_ is
 * the sign that a capture runs: start sets it once the source has started, update has the source
 * fill it, and end stops the source before letting it go. A start that fails returns null with the
 * reason in last_error_, while make_microphone chooses the source and reports through its own
 * error string.
 */
#include "host/audio/microphone.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "host/audio/browser_source.hpp"
#include "host/audio/portaudio_source.hpp"
#include "host/audio/simulated_source.hpp"

namespace rehabvr::host::audio {

void NoCaptureSource::start(const std::string& device, int, double) {
  throw std::runtime_error(fmt::format("no microphone \"{}\": this run has no microphone", device));
}

Microphone::Microphone(std::unique_ptr<CaptureSource> source) : source_(std::move(source)) {
  // The other methods call through source_ without a null check.
  if (!source_) source_ = std::make_unique<NoCaptureSource>();
}

Microphone::~Microphone() { end(); }

std::shared_ptr<CaptureClip> Microphone::start(const std::string& device, bool loop, int seconds, int rate,
                                               double now) {
  // Comes before the checks, so a refused start also leaves no earlier capture running.
  end();
  last_error_.clear();
  const std::string name = device.empty() ? source_->default_device() : device;
  if (name.empty()) {
    last_error_ = "there is no microphone";
    return nullptr;
  }
  if (rate != kCaptureRate) {
    last_error_ = fmt::format("the microphone captures at {} samples per second, not {}", kCaptureRate, rate);
    return nullptr;
  }
  if (seconds < 1) {
    last_error_ = fmt::format("a capture of {} seconds is too short (1 or more)", seconds);
    return nullptr;
  }
  std::shared_ptr<CaptureClip> clip;
  try {
    clip = std::make_shared<CaptureClip>(static_cast<std::int64_t>(seconds) * rate, rate, loop);
    // The members are set only after this returns, so a throw leaves clip_ null and frees the new
    // clip.
    source_->start(name, rate, now);
  } catch (const std::exception& e) {
    last_error_ = e.what();
    return nullptr;
  }
  clip_ = std::move(clip);
  device_ = name;
  return clip_;
}

void Microphone::end() {
  if (!clip_) return;
  // Nothing is delivered here: samples the source gathered since the last update do not reach the
  // clip.
  source_->stop();
  clip_.reset();
  device_.clear();
}

void Microphone::update(double now) {
  if (!clip_) return;
  source_->deliver(now, *clip_);
  // A clip that does not loop ends the capture once it is full.
  if (clip_->full()) end();
}

std::unique_ptr<Microphone> make_microphone(const std::string& choice, std::string* error) {
  if (choice == "simulated") return std::make_unique<Microphone>(std::make_unique<SimulatedSource>());
  if (choice == "browser") return std::make_unique<Microphone>(std::make_unique<BrowserSource>());
  if (choice == "none") return std::make_unique<Microphone>(std::make_unique<NoCaptureSource>());
  if (choice.empty()) {
    if (error) *error = "give simulated, browser, none, default or the name of a capture device";
    return nullptr;
  }
  auto source = std::make_unique<PortAudioSource>(choice == "default" ? std::string() : choice);
  // An empty name covers three cases here: the sound system failed, the named device is absent, or
  // there is no default.
  if (source->default_device().empty()) {
    if (error) {
      const auto names = source->devices();
      std::string list;
      for (const auto& n : names) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", n);
      // Asked first because the device list is also empty when the library did not start.
      if (!source->init_error().empty())
        *error = fmt::format("the sound system did not start: {}", source->init_error());
      else if (names.empty())
        *error = "there is no capture device on this machine";
      else if (choice == "default")
        *error = fmt::format("there is no default capture device; the devices are {}", list);
      else
        *error = fmt::format("there is no capture device named \"{}\"; the devices are {}", choice, list);
    }
    return nullptr;
  }
  return std::make_unique<Microphone>(std::move(source));
}

}  // namespace rehabvr::host::audio
