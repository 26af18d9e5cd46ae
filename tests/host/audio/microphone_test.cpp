// The microphone service with its sources: the simulated microphone in sample time,
// starting and ending captures, the choice of microphone for a run, the PortAudio
// source on this machine (quiet on the error stream), and sound files of any rate and
// channel count read as 44100 Hz mono.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "host/audio/browser_source.hpp"
#include "host/audio/microphone.hpp"
#include "host/audio/portaudio_source.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/audio/sound_file.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::audio {
namespace {

using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

std::vector<float> all_of(const CaptureClip& c) {
  std::vector<float> v(static_cast<std::size_t>(c.captured()));
  c.read_captured(0, v);
  return v;
}

TEST(SimulatedMicrophone, SoundsArriveInSampleTimeWhateverTheFrameRate) {
  std::vector<std::vector<float>> captures;
  for (const double frame : {1.0 / 72, 0.02, 0.25}) {
    Microphone mic(std::make_unique<SimulatedSource>());
    auto clip = mic.start({}, true, 10, kCaptureRate, 0.0);
    ASSERT_NE(clip, nullptr) << mic.last_error();
    auto& sim = static_cast<SimulatedSource&>(mic.source());
    sim.say(0.5, std::vector<float>(100, 0.25f));
    sim.say(0.5 + 50 / 44100.0, std::vector<float>(100, 0.5f));  // overlaps the first: they add
    for (int i = 1; i * frame <= 1.0 + 1e-9; ++i) mic.update(i * frame);
    EXPECT_EQ(clip->captured(), 44100);
    captures.push_back(all_of(*clip));
  }
  const auto& c = captures[0];
  EXPECT_EQ(c[22049], 0.0f);
  EXPECT_EQ(c[22050], 0.25f);
  EXPECT_EQ(c[22100], 0.75f);
  EXPECT_EQ(c[22150], 0.5f);
  EXPECT_EQ(c[22200], 0.0f);
  EXPECT_EQ(captures[1], c);
  EXPECT_EQ(captures[2], c);
}

TEST(SimulatedMicrophone, NoiseFloorHasTheGivenLevel) {
  Microphone mic(std::make_unique<SimulatedSource>());
  auto clip = mic.start({}, true, 10, kCaptureRate, 0.0);
  static_cast<SimulatedSource&>(mic.source()).set_noise_floor(0.02f);
  mic.update(1.0);
  double sum = 0;
  float peak = 0;
  for (float v : all_of(*clip)) {
    sum += std::fabs(v);
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_NEAR(sum / 44100, 0.01, 0.0005);
  EXPECT_LE(peak, 0.02f);
}

// Like a capture device, the simulated microphone clips: loud sounds, sounds that add
// up and a loud room deliver samples in -1 .. 1, and what lies inside is untouched.
TEST(SimulatedMicrophone, DeliversSamplesClippedToFullScale) {
  Microphone mic(std::make_unique<SimulatedSource>());
  auto clip = mic.start({}, true, 10, kCaptureRate, 0.0);
  ASSERT_NE(clip, nullptr) << mic.last_error();
  auto& sim = static_cast<SimulatedSource&>(mic.source());
  sim.say(0.0, {2.0f, -3.0f, 0.5f, -0.25f, 1.0f, -1.0f});
  sim.say(0.0, {0.0f, 0.0f, 0.75f, -0.875f});  // adds up to 1.25 and -1.125
  mic.update(0.5);
  const auto v = all_of(*clip);
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 7),
            (std::vector<float>{1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f}));
  // A room louder than full scale under a sound.
  sim.set_noise_floor(4.0f);
  sim.say(0.6, std::vector<float>(1000, 0.9f));
  mic.update(1.0);
  float peak = 0;
  for (float x : all_of(*clip)) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 1.0f);
}

TEST(Microphone, StartRefusesWhatItCannotDoAndARestartBeginsANewClip) {
  Microphone mic(std::make_unique<SimulatedSource>());
  EXPECT_EQ(mic.start("Headset", true, 10, kCaptureRate, 0.0), nullptr);
  EXPECT_THAT(mic.last_error(), HasSubstr("Headset"));
  EXPECT_EQ(mic.start({}, true, 10, 48000, 0.0), nullptr);
  EXPECT_THAT(mic.last_error(), HasSubstr("44100"));
  auto first = mic.start({}, true, 10, kCaptureRate, 0.0);
  ASSERT_NE(first, nullptr);
  mic.update(1.0);
  auto second = mic.start({}, true, 10, kCaptureRate, 1.0);
  ASSERT_NE(second, nullptr);
  mic.update(2.0);
  EXPECT_EQ(first->captured(), 44100);  // the old clip is fed no more
  EXPECT_EQ(second->captured(), 44100);
  Microphone none(std::make_unique<NoCaptureSource>());
  EXPECT_TRUE(none.devices().empty());
  EXPECT_EQ(none.start({}, true, 10, kCaptureRate, 0.0), nullptr);
}

// Runs f with the error stream going to a file; returns what was written there.
template <class F>
std::string stderr_of(F&& f) {
  TempDir dir;
  const std::string path = dir / "stderr.txt";
  fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return slurp(path);
}

TEST(Microphone, ChoiceOfMicrophoneForARun) {
  std::string error;
  EXPECT_EQ(make_microphone("simulated", &error)->source().kind(), "simulated");
  EXPECT_EQ(make_microphone("none", &error)->source().kind(), "none");
  EXPECT_EQ(make_microphone("browser", &error)->source().kind(), "browser");
  EXPECT_EQ(make_microphone("", &error), nullptr);
  std::unique_ptr<Microphone> named;
  const std::string noise = stderr_of([&] { named = make_microphone("No Such Headset 123", &error); });
  EXPECT_EQ(named, nullptr);
  EXPECT_THAT(error, HasSubstr("capture device"));
  EXPECT_EQ(noise, "");  // ALSA and JACK keep quiet
}

// The page's microphone: the device "browser"; what the page feeds waits, clipped, until
// the frame takes it and says it on the simulated timeline underneath.
TEST(BrowserMicrophone, FedSamplesWaitClippedAndAreSaidOnTheTimeline) {
  auto mic = make_microphone("browser", nullptr);
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->devices(), std::vector<std::string>{"browser"});
  EXPECT_EQ(mic->start("Simulated microphone", true, 10, kCaptureRate, 0.0), nullptr);
  EXPECT_THAT(mic->last_error(), HasSubstr("browser"));
  auto clip = mic->start({}, true, 10, kCaptureRate, 0.0);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(mic->device(), "browser");
  auto& browser = dynamic_cast<BrowserSource&>(mic->source());
  EXPECT_TRUE(browser.feed(std::vector<float>{0.5f, 2.0f, -3.0f, std::nanf("")}));
  EXPECT_TRUE(browser.feed(std::vector<float>{0.25f}));
  const std::vector<float> taken = browser.take();
  EXPECT_EQ(taken, (std::vector<float>{0.5f, 1.0f, -1.0f, 0.0f, 0.25f}));
  EXPECT_TRUE(browser.take().empty());
  // Said at 0.1 s (sample 4410): heard there, as a script's say on the simulated microphone.
  browser.say(0.1, taken);
  mic->update(0.2);
  const std::vector<float> heard = all_of(*clip);
  ASSERT_EQ(heard.size(), 8820u);
  EXPECT_EQ(std::vector<float>(heard.begin() + 4410, heard.begin() + 4415), taken);
  EXPECT_EQ(heard[4409], 0.0f);
  // A page that sends faster than the frames take: the part over a minute is dropped whole.
  EXPECT_TRUE(browser.feed(std::vector<float>(BrowserSource::kMaxWaiting, 0.1f)));
  EXPECT_FALSE(browser.feed(std::vector<float>{0.1f}));
  EXPECT_EQ(browser.take().size(), BrowserSource::kMaxWaiting);
}

TEST(PortAudioMicrophone, DefaultDeviceIsOneOfTheListedOnesOrThereIsNone) {
  std::unique_ptr<PortAudioSource> source;
  const std::string noise = stderr_of([&] { source = std::make_unique<PortAudioSource>(); });
  EXPECT_EQ(noise, "");
  const auto devices = source->devices();
  if (devices.empty()) {
    EXPECT_EQ(source->default_device(), "");
    EXPECT_THROW(source->start("anything", kCaptureRate, 0.0), std::runtime_error);
    std::string error;
    EXPECT_EQ(make_microphone("default", &error), nullptr);
    EXPECT_THAT(error, HasSubstr("no capture device"));
  } else {
    EXPECT_THAT(devices, ::testing::Contains(source->default_device()));
  }
}

// ---------------------------------------------------------------- sound files

std::string write_sound(const TempDir& dir, const std::string& name, int rate, int channels, int format,
                        const std::vector<float>& frame_values, int frames) {
  std::string path = dir / name;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> data;
  for (int i = 0; i < frames; ++i) data.insert(data.end(), frame_values.begin(), frame_values.end());
  sf_writef_float(f, data.data(), frames);
  sf_close(f);
  return path;
}

TEST(SoundFile, AnyRateAndChannelCountBecomes44100Mono) {
  TempDir dir;
  struct Case {
    int rate, channels, format;
    std::vector<float> frame;
    float mono;
  };
  const std::vector<Case> cases = {
      {44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0.3f}, 0.3f},
      {22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {0.5f, -0.25f}, 0.125f},
      {48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {-0.5f}, -0.5f},
      {16000, 4, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {0.5f, 0.5f, 0.25f, 0.25f}, 0.375f},
  };
  for (const auto& c : cases) {
    const auto path =
        write_sound(dir, "s" + std::to_string(c.rate) + ".wav", c.rate, c.channels, c.format, c.frame, c.rate / 2);
    SoundFileInfo info;
    const auto mono = read_sound_as_mono(path, kCaptureRate, &info);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(mono.size(), 22050u) << c.rate;
    for (float v : mono) ASSERT_NEAR(v, c.mono, 1e-4) << c.rate;
  }
}

TEST(SoundFile, FilesThatCannotBeReadAreNamedInTheError) {
  TempDir dir;
  const std::string text = dir.write("notes.wav", "not a sound");
  for (const std::string& path : {text, dir / "missing.wav"}) {
    try {
      read_sound_as_mono(path, kCaptureRate);
      ADD_FAILURE() << path;
    } catch (const SoundFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
  }
}

TEST(SoundFile, LinearResamplingKeepsARampStraight) {
  std::vector<float> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const auto up = resample_linear(ramp, 22050, 44100);
  ASSERT_EQ(up.size(), 200u);
  for (int i = 0; i < 198; ++i) EXPECT_FLOAT_EQ(up[static_cast<std::size_t>(i)], i / 2.0f);
}

}  // namespace
}  // namespace rehabvr::host::audio
