// `rehabvr listen` and `rehabvr run --microphone` as processes: on this machine's
// microphones (a machine without a sound card says so clearly, with nothing of
// ALSA's or JACK's noise), and with the simulated microphone saying a WAV.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.hpp"
#include "host/audio/portaudio_source.hpp"
#include "support/temp_dir.hpp"

namespace {

using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;

bool machine_has_capture_device() { return !rehabvr::host::audio::PortAudioSource().devices().empty(); }

const std::string kExample = std::string(REHABVR_SCENES_DIR) + "/voice/VoiceQuestions";

TEST(ListenCommand, WithoutACaptureDeviceSaysSoAndFails) {
  if (machine_has_capture_device()) GTEST_SKIP() << "this machine has a capture device";
  TempDir dir;
  for (const std::string args : {"listen", "listen --device default --seconds 1", "listen --device 'Headset 7'"}) {
    const Result r = rehabvr(args, dir);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_THAT(r.err, ::testing::StartsWith("rehabvr listen: there is no capture device")) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, no ALSA noise
  }
}

TEST(ListenCommand, SimulatedMicrophonePrintsTheRecordingAndTheAnswer) {
  TempDir dir;
  for (const auto& [file, answer] : {std::pair{"ano.wav", "answer ANO (yes)"}, std::pair{"ne.wav", "answer NE (no)"}}) {
    const Result r = rehabvr(fmt::format("listen --device simulated --play '{}/{}'", kExample, file), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("listening to \"Simulated microphone\""));
    EXPECT_THAT(r.out, HasSubstr("recording started"));
    EXPECT_THAT(r.out, HasSubstr("recording stopped"));
    EXPECT_THAT(r.out, HasSubstr(answer)) << r.out;
    // The length printed is the recording's own: from its start to its stop.
    double started = -1, stopped = -1, length = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      double t = 0, l = 0;
      if (std::sscanf(line.c_str(), "[%lf] recording started", &t) == 1 && line.find("started") != std::string::npos)
        started = t;
      if (std::sscanf(line.c_str(), "[%lf] recording stopped: %lf s", &t, &l) == 2) {
        stopped = t;
        length = l;
      }
    }
    ASSERT_GE(started, 0) << r.out;
    ASSERT_GE(stopped, started) << r.out;
    EXPECT_NEAR(length, stopped - started, 0.03) << r.out;
  }
}

TEST(RunCommand, MicrophoneChoices) {
  TempDir dir;
  const std::string base =
      fmt::format("run VoiceQuestions --scenes '{}/..' --until 3 --outbox '{}'", kExample, dir / "outbox");
  // The session is cut at 3 s, long before its report: the stall status (4).
  Result r = rehabvr(base + " --microphone none", dir);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_THAT(r.out, HasSubstr("error: No microphone detected."));
  r = rehabvr(base, dir);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_THAT(r.out, HasSubstr("info: Microphone started recording."));
  r = rehabvr(base + " --microphone 'Headset 7'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, ::testing::StartsWith("rehabvr run: --microphone Headset 7: "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
