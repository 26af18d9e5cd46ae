// The trainee script's say action through the session runner: the sound file beside
// the script reaches the simulated microphone at the action's sample, at its gain,
// over the room's noise; bad actions and microphones that cannot hear are reported.
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "host/audio/microphone.hpp"
#include "host/host_components.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::runner {
namespace {

using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

// The constructor lays out a scene and a beep on disk, and make() then writes a script beside the
// beep and hands back a runner that is not yet prepared. Each test calls prepare() itself, so that
// a refusal can be checked by exit code and by the text in err.
class SayAction : public ::testing::Test {
 protected:
  SayAction() {
    register_host_components(registry);
    dir.write("scenes/empty.json", R"({"nodes": [{"name": "Room"}]})");
    // 0.1 s of 0.25 at 22050 Hz, stereo.
    SF_INFO info{};
    // Half the capture rate and two channels, so the beep has to be resampled and mixed down: 2205
    // frames become 4410 mono samples. Both channels hold 0.25, so the mix stays 0.25.
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::filesystem::create_directories(dir.path() / "sounds");
    SNDFILE* f = sf_open((dir / "sounds/beep.wav").c_str(), SFM_WRITE, &info);
    // Two interleaved values per frame, while sf_writef_float below counts frames, not values.
    std::vector<float> frames(2 * 2205, 0.25f);
    sf_writef_float(f, frames.data(), 2205);
    sf_close(f);
  }

  std::unique_ptr<SessionRunner> make(const std::string& actions, const std::string& microphone = "simulated") {
    RunOptions o;
    o.scene = "empty";
    o.scenes_dir = dir / "scenes";
    // A frame lasts 0.02 s, or 882 samples, so an action time can fall between two frames.
    o.fps = 50;
    o.microphone = microphone;
    // The script goes into sounds/ because an action's file name is looked up beside the script.
    o.script_file = dir.write("sounds/script.json", R"({"actions": [)" + actions + "]}");
    auto r = std::make_unique<SessionRunner>(registry, std::move(o));
    r->set_output(out, err);
    return r;
  }

  Registry registry;
  TempDir dir;
  std::ostringstream out, err;
};

TEST_F(SayAction, SoundBesideTheScriptIsHeardFromItsSampleAtItsGain) {
  // 0.51 s lies between the frames at 0.50 and 0.52, so a sound placed at a frame's start would
  // miss the expected sample.
  auto r = make(R"({"at": 0.51, "action": "say", "file": "beep.wav", "gain": 2},
                   {"at": 1.0, "action": "say", "noise": 0.01})");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  auto* mic = r->world().service<audio::Microphone>();
  ASSERT_NE(mic, nullptr);
  // The capture starts at scene time 0, which makes an index into the clip equal to scene time x
  // 44100.
  auto clip = mic->start({}, true, 10, audio::kCaptureRate, 0.0);
  ASSERT_NE(clip, nullptr);
  while (r->world().time() < 2.0 - 1e-9) ASSERT_TRUE(r->step());
  std::vector<float> s(static_cast<std::size_t>(clip->captured()));
  clip->read_captured(0, s);
  const std::size_t first = 22491;  // round(0.51 x 44100)
  // The samples on both sides of the beep must be exactly zero, since the room's noise only begins
  // at 1 s.
  EXPECT_EQ(s[first - 1], 0.0f);
  // 0.1 s is 4410 samples, each 0.25 x gain 2 = 0.5.
  for (std::size_t i = first; i < first + 4410; ++i) ASSERT_FLOAT_EQ(s[i], 0.5f) << i;
  EXPECT_EQ(s[first + 4410], 0.0f);
  // The room's noise from 1 s on, of mean magnitude 0.01.
  double sum = 0;
  // Magnitudes are summed because signed noise would average out near zero. The script's "noise"
  // is this mean, whereas set_noise_floor takes the peak, about twice as much.
  for (std::size_t i = 44100; i < s.size(); ++i) sum += std::fabs(s[i]);
  EXPECT_NEAR(sum / static_cast<double>(s.size() - 44100), 0.01, 0.001);
}

TEST_F(SayAction, BadSayActionsFailTheScriptWhenItIsRead) {
  struct Case {
    std::string action, message;
  };
  const std::vector<Case> cases = {
      {R"({"at": 1, "action": "say"})", "needs \"file\""},
      {R"({"at": 1, "action": "say", "file": "missing.wav"})", "missing.wav"},
      {R"({"at": 1, "action": "say", "file": "script.json"})", "script.json"},
      {R"({"at": 1, "action": "say", "file": "beep.wav", "gain": -1})", "\"gain\""},
      {R"({"at": 1, "action": "say", "noise": "loud"})", "\"noise\""},
      {R"({"at": 1, "action": "say", "file": "beep.wav", "volume": 1})", "volume"},
  };
  for (const auto& c : cases) {
    // The stream is shared by all cases, and an earlier message left in it could satisfy a later
    // check.
    err.str("");
    auto r = make(c.action);
    EXPECT_EQ(r->prepare(), kExitBadInput) << c.action;
    EXPECT_THAT(err.str(), HasSubstr(c.message)) << c.action;
  }
}

TEST_F(SayAction, WithoutTheSimulatedMicrophoneNothingHearsIt) {
  auto r = make(R"({"at": 0.1, "action": "say", "file": "beep.wav"})", "none");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  // Ten frames of 0.02 s run from 0 to 0.18 s, past the action at 0.1 s.
  for (int i = 0; i < 10; ++i) r->step();
  // ElementsAre with one matcher also demands that there is exactly one warning.
  EXPECT_THAT(r->world().log().texts(LogLevel::Warning),
              ::testing::ElementsAre(HasSubstr("no simulated microphone hears it")));
  EXPECT_FALSE(r->script()->failed());
}

TEST_F(SayAction, MicrophoneThatIsNotThereIsBadInput) {
  // The action itself is valid, so only the microphone's name can cause the refusal.
  auto r = make(R"({"at": 0.1, "action": "quit"})", "No Such Headset 123");
  EXPECT_EQ(r->prepare(), kExitBadInput);
  EXPECT_THAT(err.str(), HasSubstr("--microphone No Such Headset 123: "));
}

// Parts of one file said one after the other (as `rehabvr play` records a voice) are
// heard as the whole file; a part beyond the file's end is refused when read.
TEST_F(SayAction, PartsOfAFileFollowEachOtherAsTheWholeFile) {
  // Mono float at the capture rate needs no conversion, and as no two samples are equal, a lost,
  // repeated or shifted one shows up.
  SF_INFO info{};
  info.samplerate = audio::kCaptureRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open((dir / "sounds/ramp.wav").c_str(), SFM_WRITE, &info);
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  sf_write_float(f, ramp.data(), static_cast<sf_count_t>(ramp.size()));
  sf_close(f);
  // The second time is 0.5 + 400 / 44100, so the second part starts on the sample right after the
  // first ends. One sample late would leave a zero, and one early would add two values.
  auto r = make(R"({"at": 0.5, "action": "say", "file": "ramp.wav", "from": 0, "samples": 400},
                   {"at": 0.5090702947845805, "action": "say", "file": "ramp.wav", "from": 400, "samples": 600})");
  ASSERT_EQ(r->prepare(), kExitOk) << err.str();
  auto* mic = r->world().service<audio::Microphone>();
  auto clip = mic->start({}, true, 10, audio::kCaptureRate, 0.0);
  ASSERT_NE(clip, nullptr);
  while (r->world().time() < 1.0 - 1e-9) ASSERT_TRUE(r->step());
  std::vector<float> s(static_cast<std::size_t>(clip->captured()));
  clip->read_captured(0, s);
  const std::size_t first = 22050;  // round(0.5 x 44100); the second part from 22450
  EXPECT_EQ(s[first - 1], 0.0f);
  for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_FLOAT_EQ(s[first + i], ramp[i]) << i;
  EXPECT_EQ(s[first + ramp.size()], 0.0f);

  struct Bad {
    const char* action;
    const char* message;
  };
  // The first case misses by a single sample: 900 + 101 = 1001, where the file holds 1000.
  for (const Bad& bad :
       {Bad{R"({"at": 0, "action": "say", "file": "ramp.wav", "from": 900, "samples": 101})",
            "holds 1000 samples at 44100 Hz, not 101 from sample 900"},
        Bad{R"({"at": 0, "action": "say", "file": "ramp.wav", "from": -1})", "\"from\" must be a whole"},
        Bad{R"({"at": 0, "action": "say", "file": "ramp.wav", "samples": 1.5})", "\"samples\" must be a whole"},
        Bad{R"({"at": 0, "action": "say", "noise": 0.1, "from": 3})", "belong to \"file\""}}) {
    SCOPED_TRACE(bad.action);
    err.str("");
    // The runner is a temporary that is gone after this statement, but its message stays readable
    // because err belongs to the fixture.
    EXPECT_EQ(make(bad.action)->prepare(), kExitBadInput);
    EXPECT_THAT(err.str(), HasSubstr(bad.message));
  }
}

}  // namespace
}  // namespace rehabvr::host::runner
