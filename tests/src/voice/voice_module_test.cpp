// The voice module frame by frame through the simulated microphone: the adaptive
// threshold, when recordings start and stop, the utterance window's positions, and
// what happens without recognition or without a microphone.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "voice_scene.hpp"
#include "yesno/Classifier.hpp"

namespace rehabvr::voice::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using YesNoRecognizer::Classifier;

class VoiceModule : public VoiceScene {};

// The threads of this process, as the system lists them.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The handler classifies on the main thread: enabling it, answering and switching it
// off start no thread. A watcher lists the process's threads over and over while the
// frames run, the classifications included; it never sees one more than itself.
TEST_F(VoiceModule, ClassifiesOnTheMainThreadWithoutStartingThreads) {
  // A thread started and joined first: a runtime that starts a thread of its own
  // with the first one (ThreadSanitizer does) has it before the count.
  std::thread([] {}).join();
  const std::size_t before = ThreadCount();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  std::thread watcher([&] {
    while (!done.load()) {
      const std::size_t n = ThreadCount();
      if (n > most.load()) most.store(n);
    }
  });
  load({handler_node(), reactor("React")});
  handler().StartMicRecording();
  say(3.0, yes_sound());
  say(6.0, no_sound());
  run_to(8.0);
  node("Voice").set_active(false);
  done.store(true);
  watcher.join();
  EXPECT_THAT(labels(), ElementsAre("start", "stop", "yes", "start", "stop", "no"));
  EXPECT_EQ(most.load(), before + 1);  // this process's threads and the watcher
  EXPECT_EQ(Classifier::Classify(handler().last_utterance()), Classifier::CLASS_0);
  EXPECT_EQ(ThreadCount(), before);
}

TEST_F(VoiceModule, QuietRoomSetsTheThresholdAndASampleAboveItStartsARecording) {
  load({handler_node(), reactor("React")});
  // A room whose every sample has the magnitude 0.005 (even sample numbers +, odd -).
  say(0.0, steady(10.0, 0.005f));
  // Sample 110250 (2.5 s) reaches 0.1 in all: not above 0.105. Sample 132300 (3.0 s) reaches 0.11.
  say(110250 / 44100.0, {0.095f});
  say(132300 / 44100.0, {0.105f});
  run_to(1.9);
  EXPECT_EQ(handler().threshold, 1.0f);
  run_to(2.9);
  EXPECT_NEAR(handler().threshold, 0.105f, 1e-6f);
  EXPECT_EQ(first("start"), nullptr);
  run_to(3.1);
  ASSERT_NE(first("start"), nullptr);
  EXPECT_NEAR(first("start")->time, 3.0, 0.021);
  EXPECT_TRUE(handler().isRecording);
  EXPECT_EQ(handler().startIndex, first("start")->captured);
}

TEST_F(VoiceModule, LoudInputBeforeTheFirstRenewalIsIgnored) {
  load({handler_node(), reactor("React")});
  say(0.5, steady(1.0, 0.9f));
  say(3.0, steady(0.5, 0.9f));
  run_to(1.9);
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_FALSE(handler().isRecording);
  run_to(3.1);
  ASSERT_NE(first("start"), nullptr);
  EXPECT_NEAR(first("start")->time, 3.0, 0.021);
}

TEST_F(VoiceModule, QuietTimeAddsUpAcrossALoudBurst) {
  load({handler_node({{"keepAliveDelay", 1.0}}), reactor("React")});
  // Loud 2.5-2.7 s, quiet 0.7 s, loud 0.5 s, then quiet. The frame window lags 4096
  // samples (0.093 s), so the frames count 0.62 s of quiet before the second burst
  // and need 0.38 s after it: the stop comes at 4.36 s, not 1 s after the burst.
  say(2.5, steady(0.2, 0.5f));
  say(3.4, steady(0.5, 0.5f));
  run_to(3.9);
  EXPECT_EQ(first("stop"), nullptr);
  run_to(6.0);
  ASSERT_NE(first("stop"), nullptr);
  EXPECT_NEAR(first("stop")->time, 4.36, 0.021);
  EXPECT_FLOAT_EQ(handler().silenceTimer, 0.0f);
  ASSERT_EQ(labels().size(), 3u);
  EXPECT_EQ(labels()[1], "stop");
}

// Frames of exactly 1000 samples: the capture positions are multiples of 1000.
class VoiceModuleThousand : public VoiceScene {
 protected:
  VoiceModuleThousand() : VoiceScene(1.0 / 44.1) {}
};

TEST_F(VoiceModuleThousand, WindowFromTenThousandSamplesBeforeTheStart) {
  // One loud sample at 99500 starts the recording at position 100000; the frames from
  // position 104000 on are quiet, and 57 of them (to 160000) make the quiet time.
  load({handler_node({{"keepAliveDelay", 56.5 / 44.1}}), reactor("React")});
  std::vector<nlohmann::json> traces;
  world.add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "voice") traces.push_back(e.data);
  });
  say(99500 / 44100.0, {0.5f});
  run_to(4.0);
  ASSERT_NE(first("stop"), nullptr);
  EXPECT_EQ(first("start")->captured, 100000);
  EXPECT_EQ(first("stop")->captured, 160000);
  EXPECT_EQ(handler().startIndex, 90000);
  EXPECT_EQ(handler().endIndex, 160000);
  const nlohmann::json* stop = nullptr;
  for (const auto& t : traces)
    if (t["event"] == "stop") stop = &t;
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ((*stop)["startIndex"], 90000);
  EXPECT_EQ((*stop)["endIndex"], 160000);
  EXPECT_EQ((*stop)["samples"], 70000);
  // The classifier reads the window's first 25000 samples; the loud one is the 9500th.
  const auto& u = handler().last_utterance();
  ASSERT_EQ(u.size(), 25000u);
  for (std::size_t i = 0; i < u.size(); ++i) ASSERT_EQ(u[i], i == 9500 ? 0.5f : 0.0f) << i;
}

TEST_F(VoiceModule, RecognitionOffGivesNoEventsButTheThresholdIsRenewed) {
  load({handler_node()});
  int events = 0;
  for (auto* e : {&VoiceModuleHandler::OnYesMessage, &VoiceModuleHandler::OnNoMessage,
                  &VoiceModuleHandler::OnMicStartMessage, &VoiceModuleHandler::OnMicStopMessage})
    e->add(this, [&events] { ++events; });
  say(0.0, steady(3.0, 0.005f));
  say(3.0, steady(10.0, 0.02f));
  say(3.2, yes_sound());
  run_to(2.9);
  EXPECT_NEAR(handler().threshold, 0.105f, 1e-6f);
  run_to(4.9);
  EXPECT_NEAR(handler().threshold, 0.12f, 1e-6f);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(handler().isRecording);
  // Switched on, the same voice is heard.
  handler().StartMicRecording();
  say(5.0, yes_sound());
  run_to(7.0);
  EXPECT_EQ(events, 3);  // start, stop, yes
  for (auto* e : {&VoiceModuleHandler::OnYesMessage, &VoiceModuleHandler::OnNoMessage,
                  &VoiceModuleHandler::OnMicStartMessage, &VoiceModuleHandler::OnMicStopMessage})
    e->remove(this);
}

TEST_F(VoiceModule, SwitchingRecognitionOffFreezesARecording) {
  load({handler_node(), reactor("React")});
  say(3.0, steady(0.3, 0.5f));
  run_to(3.1);
  ASSERT_TRUE(handler().isRecording);
  handler().StopMicRecording();
  run_to(6.0);
  EXPECT_TRUE(handler().isRecording);
  EXPECT_THAT(labels(), ElementsAre("start"));
  handler().StartMicRecording();
  run_to(8.0);
  ASSERT_EQ(labels().size(), 3u);
  EXPECT_EQ(labels()[1], "stop");
}

TEST_F(VoiceModule, EachRecordingEndsWithStopAndOneAnswer) {
  load({handler_node(), reactor("React")});
  say(3.0, yes_sound());
  say(6.0, no_sound());
  say(9.0, yes_sound(0.3));
  run_to(12.0);
  EXPECT_THAT(labels(), ElementsAre("start", "stop", "yes", "start", "stop", "no", "start", "stop", "yes"));
  // Stop and answer come in the same frame.
  EXPECT_EQ(probe().calls[1].time, probe().calls[2].time);
}

// ---------------------------------------------------------------- no microphone

class NoMicrophone : public VoiceScene {
 protected:
  NoMicrophone() : VoiceScene(0.02, false) {}
};

TEST_F(NoMicrophone, WithoutAMicrophoneNothingIsRecorded) {
  load({handler_node(), reactor("React")});
  EXPECT_THAT(errors(), ElementsAre("No microphone detected."));
  run_to(5.0);
  EXPECT_EQ(handler().recordedClip, nullptr);
  EXPECT_FLOAT_EQ(handler().threshold, 1.0f);
  EXPECT_THAT(labels(), IsEmpty());
}

// A device that is listed but does not start.
class BrokenSource : public host::audio::CaptureSource {
 public:
  std::string kind() const override { return "broken"; }
  std::vector<std::string> devices() const override { return {"Headset"}; }
  std::string default_device() const override { return "Headset"; }
  void start(const std::string&, int, double) override { throw std::runtime_error("the device is busy"); }
  void stop() override {}
  void deliver(double, host::audio::CaptureClip&) override {}
};

TEST_F(NoMicrophone, MicrophoneServiceWithoutDevicesOrFailingToStart) {
  struct Case {
    std::unique_ptr<host::audio::CaptureSource> source;
    std::vector<std::string> errors;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<host::audio::NoCaptureSource>(), {"No microphone detected."}});
  cases.push_back({std::make_unique<BrokenSource>(), {"Failed to start microphone."}});
  for (auto& c : cases) {
    host::World w(&registry, frames_of(0.02));
    Microphone m(std::move(c.source));
    w.provide<Microphone>(&m);
    w.add_frame_begin([&] { m.update(w.time()); });
    const auto errors = files.load_text(
        w,
        nlohmann::json{{"nodes",
                        {handler_node(),
                         reactor("React"),
                         {{"name", "Probe"}, {"components", nlohmann::json::array({{{"type", "Probe"}}})}}}}}
            .dump(),
        "voice.json");
    ASSERT_TRUE(errors.empty());
    while (w.time() < 4.0) w.step();
    EXPECT_EQ(w.log().texts(host::LogLevel::Error), c.errors);
    auto* h = w.find_path("Voice")->get_component<VoiceModuleHandler>();
    EXPECT_EQ(h->recordedClip, nullptr);
    EXPECT_TRUE(w.find_path("Probe")->get_component<Probe>()->calls.empty());
    w.shutdown();
    w.provide<Microphone>(nullptr);
  }
}

TEST_F(VoiceModule, StartedMicrophoneIsLogged) {
  load({handler_node()});
  EXPECT_THAT(world.log().texts(host::LogLevel::Info), ::testing::Contains("Microphone started recording."));
  ASSERT_NE(handler().recordedClip, nullptr);
  EXPECT_EQ(handler().recordedClip->length(), 88200000);
  EXPECT_EQ(handler().recordedClip->rate(), 44100);
}

}  // namespace
}  // namespace rehabvr::voice::testing
