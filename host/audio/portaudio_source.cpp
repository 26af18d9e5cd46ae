/*
 * Captures from a real input device through PortAudio. The library calls on_input, which copies
 * samples into ring_, and the frame's deliver empties the ring into the clip, converting the rate
 * when the device runs at another one. written_ and read_ count samples since the start and are
 * reduced to a ring index only on access, so their difference is what waits. While a stream runs,
 * only on_input advances written_ and only deliver advances read_, which lets the two share the
 * ring without a lock. start resets this state, so it stops any old stream first.
 */
#include "host/audio/portaudio_source.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace rehabvr::host::audio {

namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

int input_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  static_cast<PortAudioSource*>(user)->on_input(static_cast<const float*>(input), frames);
  return paContinue;
}

// Names must match exactly; of two inputs with the same name, the first is used.
PaDeviceIndex find_input(const std::string& name) {
  const PaDeviceIndex n = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < n; ++i) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    if (d && d->maxInputChannels > 0 && name == d->name) return i;
  }
  return paNoDevice;
}

}  // namespace

PortAudioSource::PortAudioSource(std::string preferred) : preferred_(std::move(preferred)) {
  // The handlers go in before Pa_Initialize, because its search for devices can make these
  // libraries print messages.
  snd_lib_error_set_handler(quiet_alsa);
  jack_set_error_function(quiet_jack);
  jack_set_info_function(quiet_jack);
  const PaError err = Pa_Initialize();
  if (err == paNoError)
    initialized_ = true;
  else
    init_error_ = Pa_GetErrorText(err);
}

PortAudioSource::~PortAudioSource() {
  stop();
  // Pa_Terminate may only balance a Pa_Initialize that succeeded.
  if (initialized_) Pa_Terminate();
}

std::vector<std::string> PortAudioSource::devices() const {
  std::vector<std::string> out;
  if (!initialized_) return out;
  const PaDeviceIndex n = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < n; ++i) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    if (d && d->maxInputChannels > 0) out.emplace_back(d->name);
  }
  return out;
}

std::string PortAudioSource::default_device() const {
  if (!initialized_) return {};
  // An absent preferred device gives an empty name instead of the system default; make_microphone
  // turns that into its error.
  if (!preferred_.empty()) return find_input(preferred_) == paNoDevice ? std::string() : preferred_;
  const PaDeviceIndex i = Pa_GetDefaultInputDevice();
  if (i == paNoDevice) return {};
  const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
  return d ? std::string(d->name) : std::string();
}

void PortAudioSource::start(const std::string& device, int rate, double) {
  stop();
  if (!initialized_) throw std::runtime_error(fmt::format("the sound system did not start: {}", init_error_));
  const PaDeviceIndex index = find_input(device);
  if (index == paNoDevice) throw std::runtime_error(fmt::format("no capture device named \"{}\"", device));
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  PaStreamParameters in{};
  in.device = index;
  in.channelCount = 1;
  in.sampleFormat = paFloat32;
  in.suggestedLatency = info->defaultLowInputLatency;
  double device_rate = rate;
  // The requested rate is tried first, as deliver can then pass samples on unchanged; the fallback
  // is the device's own rate, with resampling.
  if (Pa_IsFormatSupported(&in, nullptr, device_rate) != paFormatIsSupported) device_rate = info->defaultSampleRate;
  if (Pa_IsFormatSupported(&in, nullptr, device_rate) != paFormatIsSupported)
    throw std::runtime_error(
        fmt::format("the capture device \"{}\" offers neither {} nor {} samples per second on one channel", device,
                    rate, info->defaultSampleRate));
  rate_ = rate;
  device_rate_ = device_rate;
  // Room for four seconds at the device's rate, for example 192000 samples at 48000. It is sized
  // before the stream opens because on_input uses it from then on.
  ring_.assign(static_cast<std::size_t>(std::ceil(device_rate * 4)), 0.0f);
  written_ = 0;
  read_ = 0;
  dropped_ = 0;
  dropped_delivered_ = 0;
  in_.clear();
  in_base_ = 0;
  next_pos_ = 0.0;
  PaStream* stream = nullptr;
  PaError err =
      Pa_OpenStream(&stream, &in, nullptr, device_rate, paFramesPerBufferUnspecified, paClipOff, input_callback, this);
  if (err == paNoError) {
    err = Pa_StartStream(stream);
    // stream_ is still null at this point, so stop() would not close this stream.
    if (err != paNoError) Pa_CloseStream(stream);
  }
  if (err != paNoError)
    throw std::runtime_error(fmt::format("the capture device \"{}\" did not start: {}", device, Pa_GetErrorText(err)));
  stream_ = stream;
}

void PortAudioSource::stop() {
  if (!stream_) return;
  auto* stream = static_cast<PaStream*>(stream_);
  Pa_StopStream(stream);
  Pa_CloseStream(stream);
  stream_ = nullptr;
}

void PortAudioSource::on_input(const float* samples, unsigned long count) {
  const std::uint64_t w = written_.load(std::memory_order_relaxed);
  // Pairs with the release store in deliver: slots counted as free have already been copied out.
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  const std::uint64_t room = ring_.size() - (w - r);
  const std::uint64_t n = std::min<std::uint64_t>(count, room);
  // A null buffer is stored as silence, so its frames still count as captured time.
  for (std::uint64_t i = 0; i < n; ++i) ring_[(w + i) % ring_.size()] = samples ? samples[i] : 0.0f;
  if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
  // Published after the copy, so a reader that sees the new count also sees the samples.
  written_.store(w + n, std::memory_order_release);
}

void PortAudioSource::deliver(double, CaptureClip& clip) {
  if (!stream_) return;
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  if (dropped > dropped_delivered_) {
    // Dropped samples are made up as silence of equal duration: 4800 lost at 48000 become 4410 at
    // 44100.
    clip.write_silence(static_cast<std::int64_t>(std::llround((dropped - dropped_delivered_) * rate_ / device_rate_)));
    dropped_delivered_ = dropped;
  }
  if (w == r) return;
  const bool resample = device_rate_ != rate_;
  out_.clear();
  for (std::uint64_t i = r; i < w; ++i) {
    const float v = ring_[i % ring_.size()];
    if (resample)
      in_.push_back(v);
    else
      out_.push_back(v);
  }
  read_.store(w, std::memory_order_release);
  if (resample) {
    const double step = device_rate_ / rate_;
    // Linear interpolation needs input k + 1, so the last input waits for the next call. From
    // 48000 to 44100 the step is about 1.0884, and the second output lies 0.0884 of the way from
    // input 1 to input 2.
    while (next_pos_ + 1.0 < static_cast<double>(in_base_) + static_cast<double>(in_.size())) {
      const auto k = static_cast<std::int64_t>(next_pos_);
      const double frac = next_pos_ - static_cast<double>(k);
      const float a = in_[static_cast<std::size_t>(k - in_base_)];
      const float b = in_[static_cast<std::size_t>(k + 1 - in_base_)];
      out_.push_back(static_cast<float>(a + (b - a) * frac));
      next_pos_ += step;
    }
    const auto keep_from = static_cast<std::int64_t>(next_pos_);
    if (keep_from > in_base_) {
      // next_pos_ can lie past the last input, hence the cap. in_base_ grows by the number erased,
      // so k - in_base_ still finds the same sample.
      const auto drop = std::min<std::size_t>(static_cast<std::size_t>(keep_from - in_base_), in_.size());
      in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop));
      in_base_ += static_cast<std::int64_t>(drop);
    }
  }
  clip.write(out_);
}

}  // namespace rehabvr::host::audio
