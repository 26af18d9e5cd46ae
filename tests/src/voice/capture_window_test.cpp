// The utterance window read by time from the looping capture buffer: a capture that
// restarted moments ago (the window begins before the buffer's first sample), a
// recording across the point where the buffer wraps, a recording longer than the
// buffer, a long recording whose answer comes from its first 25000 samples, and the
// memory that long captures hold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "voice_scene.hpp"
#include "yesno/Classifier.hpp"

namespace rehabvr::voice::testing {
namespace {

using ::testing::ElementsAre;
using YesNoRecognizer::Classifier;

// The window the handler classifies, rebuilt from what was said: the samples of the
// capture from `start - 10000` for `count` samples, where `sound` was captured from
// capture sample `sound_first` on and silence everywhere else.
std::vector<float> expected_window(std::int64_t start, std::int64_t count, std::int64_t sound_first,
                                   const std::vector<float>& sound) {
  std::vector<float> w(static_cast<std::size_t>(count), 0.0f);
  for (std::int64_t j = 0; j < count; ++j) {
    const std::int64_t n = start - 10000 + j - sound_first;
    if (n >= 0 && n < static_cast<std::int64_t>(sound.size()))
      w[static_cast<std::size_t>(j)] = sound[static_cast<std::size_t>(n)];
  }
  return w;
}

class CaptureWindow : public VoiceScene {
 protected:
  CaptureWindow() : VoiceScene(0.02) {}
};

TEST_F(CaptureWindow, RestartedCaptureReadsSilenceBeforeItsFirstSample) {
  load({handler_node(), reactor("React")});
  run_to(3.0);
  ASSERT_NEAR(handler().threshold, 0.1f, 1e-6f);
  // A new capture from 3.0 s: its sample 0 is scene sample 132300.
  node("Voice").set_active(false);
  node("Voice").set_active(true);
  const auto sound = yes_sound();
  say(3.05, sound);
  run_to(5.0);
  ASSERT_THAT(labels(), ElementsAre("start", "stop", "yes"));
  const std::int64_t start = first("start")->captured;
  ASSERT_LT(start, 10000);
  EXPECT_EQ(handler().startIndex, start - 10000);
  EXPECT_EQ(handler().last_utterance(), expected_window(start, 25000, 134505 - 132300, sound));
}

class CaptureWindowSlow : public VoiceScene {
 protected:
  CaptureWindowSlow() : VoiceScene(0.1) {}
};

TEST_F(CaptureWindowSlow, RecordingAcrossTheWrapHoldsItsSamplesInTimeOrder) {
  load({handler_node(), reactor("React")});
  const auto sound = yes_sound();
  const std::int64_t length = 88200000;
  // The yes begins 6615 samples (0.15 s) before the buffer wraps: the recording
  // starts before the wrap and stops after it.
  const std::int64_t sound_first = length - 6615;
  say(sound_first / 44100.0, sound);
  run_to(2003.0);
  ASSERT_THAT(labels(), ElementsAre("start", "stop", "yes"));
  const std::int64_t start = first("start")->captured;
  ASSERT_LT(start, length);
  EXPECT_EQ(handler().startIndex, static_cast<std::int32_t>(start) - 10000);
  EXPECT_LT(handler().endIndex, handler().startIndex);  // the stop lies past the wrap
  EXPECT_EQ(handler().last_utterance(), expected_window(start, 25000, sound_first, sound));
}

TEST_F(CaptureWindowSlow, RecordingLongerThanTheBufferStopsWithoutAnAnswer) {
  // A room loud enough to keep the recording going: noise in -0.5..0.5 against a
  // threshold of its mean magnitude (0.25) without an offset.
  load({handler_node({{"thresholdOffset", 0.0}}), reactor("React")});
  room().set_noise_floor(0.5f);
  run_to(2.5);
  ASSERT_THAT(labels(), ElementsAre("start"));
  run_to(2004.0);
  // Through a capture longer than the buffer the module holds a few blocks of samples.
  EXPECT_LT(handler().recordedClip->resident_bytes(), 2u << 20);
  room().set_noise_floor(0.0f);
  run_to(2006.0);
  EXPECT_THAT(labels(), ElementsAre("start", "stop"));
  EXPECT_THAT(warnings(), ElementsAre(::testing::HasSubstr("longer than the capture buffer")));
}

TEST_F(CaptureWindow, LongRecordingIsAnsweredFromItsFirstSamplesAsTheWholeWindowWouldBe) {
  load({handler_node(), reactor("React")});
  // A yes, then 3 s of talk that keeps the recording going: a click of 0.5 every
  // 2000 samples, loud in every frame window but too sparse to raise the threshold.
  auto sound = yes_sound();
  std::vector<float> tail(3 * 44100, 0.0f);
  for (std::size_t i = 0; i < tail.size(); i += 2000) tail[i] = 0.5f;
  sound.insert(sound.end(), tail.begin(), tail.end());
  say(3.0, sound);
  run_to(9.0);
  ASSERT_THAT(labels(), ElementsAre("start", "stop", "yes"));
  const std::int64_t start = first("start")->captured, stop = first("stop")->captured;
  ASSERT_GT(stop - start, 3 * 44100);
  const auto whole = expected_window(start, stop - start + 10000, 132300, sound);
  EXPECT_EQ(Classifier::Classify(whole), Classifier::CLASS_1);
  const std::vector<float> head(whole.begin(), whole.begin() + 25000);
  EXPECT_EQ(handler().last_utterance(), head);
}

TEST_F(CaptureWindow, NoisyRoomHoldsAFewBlocksAndRestartingFreesTheOldBuffer) {
  load({handler_node(), reactor("React")});
  room().set_noise_floor(0.01f);
  say(3.0, yes_sound());
  run_to(60.0);
  EXPECT_THAT(labels(), ElementsAre("start", "stop", "yes"));
  std::weak_ptr<host::audio::CaptureClip> old = handler().recordedClip;
  EXPECT_LT(old.lock()->resident_bytes(), 2u << 20);
  node("Voice").set_active(false);
  node("Voice").set_active(true);
  EXPECT_TRUE(old.expired());
  ASSERT_NE(handler().recordedClip, nullptr);
  EXPECT_EQ(handler().recordedClip->captured(), 0);
}

}  // namespace
}  // namespace rehabvr::voice::testing

namespace rehabvr::voice::testing {
namespace {

TEST_F(CaptureWindow, CaptureRestartedDuringARecordingEndsItWithoutAnAnswer) {
  load({handler_node(), reactor("React")});
  std::vector<nlohmann::json> traces;
  world.add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "voice" && e.data["event"] != "threshold") traces.push_back(e.data);
  });
  say(3.0, steady(0.04, 0.5f));
  run_to(3.06);
  ASSERT_TRUE(handler().isRecording);
  const std::int64_t start = first("start")->captured;
  const std::int64_t off = handler().recordedClip->captured();
  node("Voice").set_active(false);
  EXPECT_EQ(handler().recordedClip, nullptr);  // the last handler off ends the capture
  EXPECT_FALSE(mic->is_recording());
  node("Voice").set_active(true);
  EXPECT_FALSE(handler().isRecording);
  run_to(6.0);
  EXPECT_THAT(labels(), ElementsAre("start", "stop"));
  EXPECT_THAT(warnings(), ElementsAre(::testing::HasSubstr("is dropped (the capture restarted)")));
  // The trace tells the stop as for a recording too long to answer.
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0]["event"], "start");
  EXPECT_EQ(traces[1]["event"], "capture");
  EXPECT_EQ(traces[1]["shared"], false);
  EXPECT_EQ(traces[2]["event"], "stop");
  EXPECT_EQ(traces[2]["startIndex"], start - 10000);
  EXPECT_EQ(traces[2]["endIndex"], off);
  EXPECT_EQ(traces[2]["samples"], off - start + 10000);
  EXPECT_EQ(traces[2]["recorded"], off - start);
  EXPECT_EQ(traces[3]["event"], "answer");
  EXPECT_TRUE(traces[3]["answer"].is_null());
  EXPECT_EQ(traces[3]["reason"], "capture restarted");
}

}  // namespace
}  // namespace rehabvr::voice::testing
