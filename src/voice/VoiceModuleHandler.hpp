#pragma once
// VoiceModuleHandler: keeps the microphone running into a looping capture buffer of
// 2000 s, watches the latest 4096 samples every frame and, while recognition is on,
// cuts out each utterance: a recording starts when a sample rises above the adaptive
// threshold and stops after keepAliveDelay seconds of quiet frames. The utterance
// window (from 10000 samples before the start to the stop) is classified as yes or
// no, and the answer is announced through the class-level events.
//
// Reads go by time: windows that begin before the first captured sample read
// silence there, windows across the buffer's wrap point hold their samples in time
// order. Only the first 25000 samples of an utterance window reach the classifier
// (it looks at no others), and the capture buffer is told which samples the handler
// will never read again, so a long session holds a few blocks of samples, not 353 MB.
//
// The classifier runs on a crew of threads the handler keeps while it is enabled
// (started by on_enable, joined by on_disable): a classification neither starts
// nor ends threads. The helpers sleep between utterances; a helper woken from a long
// sleep takes some 0.1 ms to run on a virtual machine, so in the frame before the
// quiet time runs out the handler wakes them, and they spin until the stop's
// classification, at most kWakeAheadCap.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/capture_clip.hpp"
#include "host/registry.hpp"
#include "voice/VoiceListeners.hpp"
#include "yesno/Convolution.hpp"

namespace rehabvr::voice {

class VoiceModuleHandler : public host::Component {
 public:
  static constexpr const char* kTypeName = "VoiceModuleHandler";
  static void bind(host::Binder<VoiceModuleHandler>& b);

  // Authored.
  float thresholdOffset = 0.1f;
  float keepAliveDelay = 1.0f;

  // Run-time.
  float threshold = 1.0f;
  std::shared_ptr<host::audio::CaptureClip> recordedClip;
  bool isRecording = false;
  float silenceTimer = 0.0f;
  static constexpr int bufferSize = 4096;
  std::int32_t startIndex = 0;
  std::int32_t endIndex = 0;
  bool shouldRecord = false;
  float cooldown = 2.0f;

  // The capture buffer: 2000 s at 44100 samples per second.
  static constexpr int kClipSeconds = 2000;
  static constexpr int kSampleRate = 44100;
  // Samples before the recording's start that the utterance window begins with.
  static constexpr int kPreRoll = 10000;
  // The longest the classifier's helpers spin when woken a frame ahead of a stop.
  static constexpr std::chrono::milliseconds kWakeAheadCap{50};

  // Class-level events, shared by every handler.
  static VoiceListeners OnYesMessage;
  static VoiceListeners OnNoMessage;
  static VoiceListeners OnMicStartMessage;
  static VoiceListeners OnMicStopMessage;
  static void YesMessage() { OnYesMessage.fire(); }
  static void NoMessage() { OnNoMessage.fire(); }
  static void MicStartMessage() { OnMicStartMessage.fire(); }
  static void MicStopMessage() { OnMicStopMessage.fire(); }

  void StartMicRecording() { shouldRecord = true; }
  void StopMicRecording() { shouldRecord = false; }

  void on_enable() override;
  void on_disable() override;
  void update() override;

  // Samples of the last utterance window handed to the classifier (for tools).
  const std::vector<float>& last_utterance() const { return utterance_; }
  // The classifier's crew: there while the handler is enabled, null otherwise.
  const YesNoRecognizer::ConvolutionCrew* crew() const { return crew_.get(); }

 private:
  float GetNewThreshold(const std::vector<float>& data) const;
  void StartRecording();
  void StopRecording();
  void release_behind(std::int64_t now);

  std::vector<float> window_ = std::vector<float>(bufferSize);
  std::vector<float> utterance_;
  std::int64_t start_sample_ = 0;   // captured number of the recording's start
  std::int64_t released_to_ = 0;    // samples before this were handed back
  std::int64_t released_mid_ = 0;   // the same behind the head of a long recording
  std::unique_ptr<YesNoRecognizer::ConvolutionCrew> crew_;
};

}  // namespace rehabvr::voice
