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
// Every enabled handler of a world reads the same capture (SharedCapture): the first
// one switched on starts it, the last one switched off ends it, so a disabled module
// holds no samples. Each handler keeps its own threshold and recording.
//
// The classifier runs in the frame that ends the recording, on the main thread.
//
// A hook may switch the handler off and on while one of its events fires: the
// recording's state is settled before the event, so the restart finds no recording
// under way and the stop's answer still comes from the samples read before it.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/capture_clip.hpp"
#include "host/registry.hpp"
#include "voice/SharedCapture.hpp"
#include "voice/VoiceListeners.hpp"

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
  // The capture this handler reads while it is enabled (null otherwise).
  const SharedCapture* capture() const { return share_.get(); }

 private:
  float GetNewThreshold(const std::vector<float>& data) const;
  void StartRecording();
  void StopRecording();
  void release_behind(std::int64_t now);
  void trace_stop(std::int64_t window, std::int64_t recorded) const;

  std::vector<float> window_ = std::vector<float>(bufferSize);
  std::vector<float> utterance_;
  std::int64_t start_sample_ = 0;   // captured number of the recording's start
  std::int64_t released_to_ = 0;    // samples before this were handed back
  std::int64_t released_mid_ = 0;   // the same behind the head of a long recording
  std::int64_t off_at_ = 0;          // captured number when switched off during a recording
  std::int32_t off_position_ = 0;    // its capture position
  std::shared_ptr<SharedCapture> share_;
};

}  // namespace rehabvr::voice
