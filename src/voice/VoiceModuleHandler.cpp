#include "voice/VoiceModuleHandler.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "host/audio/microphone.hpp"
#include "host/log.hpp"
#include "host/world.hpp"
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

namespace rehabvr::voice {

using host::audio::CaptureClip;
using YesNoRecognizer::Classifier;

VoiceListeners VoiceModuleHandler::OnYesMessage;
VoiceListeners VoiceModuleHandler::OnNoMessage;
VoiceListeners VoiceModuleHandler::OnMicStartMessage;
VoiceListeners VoiceModuleHandler::OnMicStopMessage;

namespace {
// The classifier reads the samples before this index of a window and no others.
constexpr std::int64_t kClassified = Classifier::END_INDEX_OFFSET;
// Samples kept behind the capture position: a recording that starts now begins its
// window kPreRoll samples back, and the frame window is bufferSize long.
constexpr std::int64_t kKeepBehind = VoiceModuleHandler::kPreRoll + VoiceModuleHandler::bufferSize + 4096;
}  // namespace

void VoiceModuleHandler::bind(host::Binder<VoiceModuleHandler>& b) {
  b.field("thresholdOffset", &VoiceModuleHandler::thresholdOffset)
      .field("keepAliveDelay", &VoiceModuleHandler::keepAliveDelay)
      .op("StartMicRecording", &VoiceModuleHandler::StartMicRecording)
      .op("StopMicRecording", &VoiceModuleHandler::StopMicRecording);
}

void VoiceModuleHandler::on_enable() {
  auto* mic = world().service<host::audio::Microphone>();
  // A recording under way when the handler was switched off has lost its samples: they
  // were handed back (or the capture ended) when it stopped reading.
  const bool dropped = isRecording;
  isRecording = false;
  silenceTimer = 0.0f;
  recordedClip.reset();
  bool restarted = false;
  if (!mic || mic->devices().empty()) {
    log().error("No microphone detected.");
  } else {
    auto& slot = world().attachment<SharedCapture::Slot>([] { return std::make_shared<SharedCapture::Slot>(); });
    std::shared_ptr<SharedCapture> share = slot.capture.lock();
    if (!share || mic->clip() != share->clip()) {
      // No handler reads a capture: this one starts it.
      auto clip = mic->start({}, true, kClipSeconds, kSampleRate, time());
      if (clip) {
        share = std::make_shared<SharedCapture>(std::move(clip));
        slot.capture = share;
        restarted = true;
      } else {
        share.reset();
        log().error("Failed to start microphone.");
        if (!mic->last_error().empty()) log().warning(fmt::format("{}: {}", node().path(), mic->last_error()));
      }
    }
    if (share) {
      share->join(this);
      share_ = std::move(share);
      recordedClip = share_->clip();
      released_to_ = std::max<std::int64_t>(0, recordedClip->captured() - kKeepBehind);
      log().info("Microphone started recording.");
      if (world().tracing())
        world().trace("voice", {{"event", "capture"},
                                {"node", node().path()},
                                {"device", mic->device()},
                                {"samples", recordedClip->length()},
                                {"rate", recordedClip->rate()},
                                {"shared", !restarted}});
    }
  }
  if (dropped) {
    startIndex -= kPreRoll;
    endIndex = off_position_;
    log().warning(fmt::format("{}: the recording under way when the handler was switched off is dropped ({})",
                              node().path(), restarted ? "the capture restarted" : "its samples were handed back"));
    const std::int64_t first = start_sample_ - kPreRoll;
    trace_stop(off_at_ - first, off_at_ - start_sample_);
    if (world().tracing())
      world().trace("voice", {{"event", "answer"},
                              {"node", node().path()},
                              {"answer", nullptr},
                              {"reason", restarted ? "capture restarted" : "switched off"}});
    MicStopMessage();
  }
}

void VoiceModuleHandler::on_disable() {
  if (!share_) return;
  if (isRecording) {
    off_at_ = recordedClip->captured();
    off_position_ = static_cast<std::int32_t>(recordedClip->position());
  }
  // A disabled handler reads nothing: it holds no samples, and the last one off ends
  // the capture (enabling one again starts a new one).
  const std::shared_ptr<SharedCapture> share = std::move(share_);
  share_ = nullptr;
  recordedClip.reset();
  if (share->leave(this)) {
    auto* mic = world().service<host::audio::Microphone>();
    if (mic && mic->clip() == share->clip()) mic->end();
  }
}

float VoiceModuleHandler::GetNewThreshold(const std::vector<float>& data) const {
  float sum = 0.0f;
  for (float v : data) sum += std::fabs(v);
  return sum / static_cast<float>(data.size()) + thresholdOffset;
}

void VoiceModuleHandler::update() {
  if (!recordedClip) return;
  // Held for the frame: a hook may switch the handler off (and on) while an event fires.
  const std::shared_ptr<CaptureClip> held = recordedClip;
  const CaptureClip& clip = *held;
  const std::int64_t now = clip.captured();
  const auto dt = static_cast<float>(delta_time());

  if (cooldown > 0.0f) {
    cooldown -= dt;
  } else {
    cooldown = 2.0f;
    clip.read_captured(now - bufferSize, window_);
    threshold = GetNewThreshold(window_);
    if (world().tracing())
      world().trace("voice", {{"event", "threshold"}, {"node", node().path()}, {"threshold", threshold}});
  }
  release_behind(now);
  if (!shouldRecord) return;

  const float peak = clip.peak_captured(now - bufferSize, bufferSize);
  if (!isRecording) {
    if (peak <= threshold) return;
    StartRecording();
    if (!isRecording || recordedClip != held) return;  // restarted by a hook of the start event
  }
  if (peak > threshold) return;
  silenceTimer += dt;
  if (silenceTimer >= keepAliveDelay) {
    silenceTimer = 0.0f;
    StopRecording();
  }
}

void VoiceModuleHandler::StartRecording() {
  if (recordedClip) {
    // The state first: a hook of the start event that restarts the handler finds the
    // recording under way and ends it.
    startIndex = static_cast<std::int32_t>(recordedClip->position());
    start_sample_ = recordedClip->captured();
    released_mid_ = start_sample_ - kPreRoll + kClassified;
    isRecording = true;
    if (share_) share_->keep(this, start_sample_ - kPreRoll, start_sample_ - kPreRoll + kClassified);
    if (world().tracing())
      world().trace(
          "voice", {{"event", "start"}, {"node", node().path()}, {"startIndex", startIndex}, {"threshold", threshold}});
  }
  MicStartMessage();
}

void VoiceModuleHandler::trace_stop(std::int64_t window, std::int64_t recorded) const {
  if (!world().tracing()) return;
  world().trace("voice", {{"event", "stop"},
                          {"node", node().path()},
                          {"startIndex", startIndex},
                          {"endIndex", endIndex},
                          {"samples", window},
                          {"recorded", recorded}});
}

void VoiceModuleHandler::StopRecording() {
  if (!recordedClip) {
    MicStopMessage();
    return;
  }
  // Everything the answer needs is settled before the stop event: a hook that switches
  // the handler off and on finds no recording under way, and the samples are read.
  const std::shared_ptr<CaptureClip> held = recordedClip;
  const CaptureClip& clip = *held;
  endIndex = static_cast<std::int32_t>(clip.position());
  isRecording = false;
  startIndex -= kPreRoll;
  // The window by time: from kPreRoll samples before the start to now.
  const std::int64_t first = start_sample_ - kPreRoll;
  const std::int64_t length = clip.captured() - first;
  trace_stop(length, clip.captured() - start_sample_);
  // The buffer no longer holds the window's beginning, where the answer lies.
  const bool too_long = length > clip.length();
  if (!too_long) {
    utterance_.resize(static_cast<std::size_t>(std::min(length, kClassified)));
    clip.read_captured(first, utterance_);
  }
  if (share_) share_->keep_none(this);
  MicStopMessage();
  const bool tracing = world().tracing();
  if (too_long) {
    log().warning(fmt::format("{}: the recording of {:.1f} s is longer than the capture buffer ({} s): no answer",
                              node().path(), static_cast<double>(length) / clip.rate(), kClipSeconds));
    if (tracing)
      world().trace("voice",
                    {{"event", "answer"}, {"node", node().path()}, {"answer", nullptr}, {"reason", "too long"}});
    return;
  }
  // On this thread alone: a headset's render thread is not to share its cores with
  // helpers for the fraction of a millisecond they would save.
  const std::string_view answer = Classifier::Classify(utterance_, YesNoRecognizer::SelectedConvolutionKernel(), 1);
  if (tracing) {
    float peak = 0.0f;
    double sum = 0.0;
    for (float v : utterance_) {
      peak = std::max(peak, std::fabs(v));
      sum += std::fabs(v);
    }
    world().trace("voice", {{"event", "answer"},
                            {"node", node().path()},
                            {"answer", std::string(answer)},
                            {"classified", utterance_.size()},
                            {"peak", peak},
                            {"mean", utterance_.empty() ? 0.0 : sum / static_cast<double>(utterance_.size())}});
  }
  if (answer == Classifier::CLASS_1)
    YesMessage();
  else if (answer == Classifier::CLASS_0)
    NoMessage();
}

void VoiceModuleHandler::release_behind(std::int64_t now) {
  if (!share_) return;
  SharedCapture& clip = *share_;
  const std::int64_t tail = now - kKeepBehind;
  const std::int64_t block = CaptureClip::kBlockSamples;
  if (!isRecording) {
    if (tail > released_to_) {
      clip.release(this, released_to_, tail);
      released_to_ = std::max(released_to_, tail - block);
    }
    return;
  }
  // A recording keeps the samples its answer comes from and the latest ones.
  const std::int64_t head_first = start_sample_ - kPreRoll;
  const std::int64_t head_end = head_first + kClassified;
  const std::int64_t behind = std::min(tail, head_first);
  if (behind > released_to_) {
    clip.release(this, released_to_, behind);
    released_to_ = std::max(released_to_, behind - block);
  }
  if (tail > head_end && tail > released_mid_) {
    clip.release(this, std::max(head_end, released_mid_), tail);
    released_mid_ = std::max(released_mid_, tail - block);
  }
}

}  // namespace rehabvr::voice
