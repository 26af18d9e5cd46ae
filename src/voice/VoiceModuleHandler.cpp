#include "voice/VoiceModuleHandler.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "host/audio/microphone.hpp"
#include "host/log.hpp"
#include "host/world.hpp"
#include "yesno/Classifier.hpp"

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
  if (isRecording) {
    // The new capture has no samples of the recording under way.
    log().warning(fmt::format("{}: the capture restarts; the recording under way is dropped", node().path()));
    isRecording = false;
    silenceTimer = 0.0f;
    MicStopMessage();
  }
  if (!mic || mic->devices().empty()) {
    recordedClip.reset();
    log().error("No microphone detected.");
    return;
  }
  recordedClip = mic->start({}, true, kClipSeconds, kSampleRate, time());
  released_to_ = 0;
  if (!recordedClip) {
    log().error("Failed to start microphone.");
    if (!mic->last_error().empty()) log().warning(fmt::format("{}: {}", node().path(), mic->last_error()));
    return;
  }
  log().info("Microphone started recording.");
  // The classifier's threads, for as long as the handler is enabled: they start now,
  // long before the first stop, and wait between utterances.
  if (!crew_) crew_ = std::make_unique<YesNoRecognizer::ConvolutionCrew>(YesNoRecognizer::DefaultConvolutionThreads());
  if (world().tracing())
    world().trace("voice", {{"event", "capture"},
                            {"node", node().path()},
                            {"device", mic->device()},
                            {"samples", recordedClip->length()},
                            {"rate", recordedClip->rate()}});
}

void VoiceModuleHandler::on_disable() {
  // A disabled handler classifies nothing: its crew's threads are joined here.
  crew_.reset();
}

float VoiceModuleHandler::GetNewThreshold(const std::vector<float>& data) const {
  float sum = 0.0f;
  for (float v : data) sum += std::fabs(v);
  return sum / static_cast<float>(data.size()) + thresholdOffset;
}

void VoiceModuleHandler::update() {
  if (!recordedClip) return;
  const CaptureClip& clip = *recordedClip;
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
  }
  if (peak > threshold) return;
  silenceTimer += dt;
  if (silenceTimer >= keepAliveDelay) {
    StopRecording();
    silenceTimer = 0.0f;
  } else if (crew_ && silenceTimer + dt >= keepAliveDelay) {
    // Another quiet frame like this one stops the recording: wake the classifier's
    // helpers now, so that they are running when it comes (for two such frames at most).
    const auto frames = std::chrono::duration<double>(2.0 * delta_time());
    crew_->Wake(std::min<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(frames),
                                                   kWakeAheadCap));
  }
}

void VoiceModuleHandler::StartRecording() {
  MicStartMessage();
  if (!recordedClip) return;
  startIndex = static_cast<std::int32_t>(recordedClip->position());
  start_sample_ = recordedClip->captured();
  released_mid_ = start_sample_ - kPreRoll + kClassified;
  isRecording = true;
  if (world().tracing())
    world().trace("voice",
                  {{"event", "start"}, {"node", node().path()}, {"startIndex", startIndex}, {"threshold", threshold}});
}

void VoiceModuleHandler::StopRecording() {
  MicStopMessage();
  if (!recordedClip) return;
  const CaptureClip& clip = *recordedClip;
  endIndex = static_cast<std::int32_t>(clip.position());
  isRecording = false;
  startIndex -= kPreRoll;
  // The window by time: from kPreRoll samples before the start to now.
  const std::int64_t first = start_sample_ - kPreRoll;
  const std::int64_t length = clip.captured() - first;
  const bool tracing = world().tracing();
  if (tracing)
    world().trace("voice", {{"event", "stop"},
                            {"node", node().path()},
                            {"startIndex", startIndex},
                            {"endIndex", endIndex},
                            {"samples", length}});
  if (length > clip.length()) {
    // The buffer no longer holds the window's beginning, where the answer lies.
    log().warning(fmt::format("{}: the recording of {:.1f} s is longer than the capture buffer ({} s): no answer",
                              node().path(), static_cast<double>(length) / clip.rate(), kClipSeconds));
    if (tracing)
      world().trace("voice",
                    {{"event", "answer"}, {"node", node().path()}, {"answer", nullptr}, {"reason", "too long"}});
    return;
  }
  utterance_.resize(static_cast<std::size_t>(std::min(length, kClassified)));
  clip.read_captured(first, utterance_);
  const std::string_view answer = crew_ ? Classifier::Classify(utterance_, *crew_) : Classifier::Classify(utterance_);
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
  CaptureClip& clip = *recordedClip;
  const std::int64_t tail = now - kKeepBehind;
  const std::int64_t block = CaptureClip::kBlockSamples;
  if (!isRecording) {
    if (tail > released_to_) {
      clip.release_captured(released_to_, tail);
      released_to_ = std::max(released_to_, tail - block);
    }
    return;
  }
  // A recording keeps the samples its answer comes from and the latest ones.
  const std::int64_t head_first = start_sample_ - kPreRoll;
  const std::int64_t head_end = head_first + kClassified;
  const std::int64_t behind = std::min(tail, head_first);
  if (behind > released_to_) {
    clip.release_captured(released_to_, behind);
    released_to_ = std::max(released_to_, behind - block);
  }
  if (tail > head_end && tail > released_mid_) {
    clip.release_captured(std::max(head_end, released_mid_), tail);
    released_mid_ = std::max(released_mid_, tail - block);
  }
}

}  // namespace rehabvr::voice
