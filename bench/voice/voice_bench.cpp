// Voice module costs:
// - BM_DemoFrame/voice:0 and /voice:1: one frame of the demo training scene
//   (scenes/demo/WoundDressing.json: physics, trigger volumes, the step runner) with
//   the simulated microphone fed a noise floor, without and with an idle voice
//   module (recognition on, nothing loud enough to record). Counters: allocations
//   per frame; BM_IdleRatio runs both in alternation and reports "ratio" (with /
//   without), the goal being at most 1.05.
// - BM_ThirtyMinutes: 30 minutes of simulated capture at 72 frames per second with
//   a noise floor and a spoken answer every 20 s; counters: the module's capture
//   buffer's resident bytes, and the process's resident memory growth (MB).
// - BM_DisabledThenEnabled: the same room, the handler switched off for 30 minutes of
//   scene time, then on for 30 minutes; counters: the process's resident memory growth
//   since before the session, at its most in each half, how much of it came during the
//   half (drift), and the capture's resident bytes (MB), the goal being under 32 MB for
//   both halves.
// - BM_UtteranceOneThread: the frame that ends a recording, on the main thread alone:
//   the handler's stop (window read, classification, events) for a spoken answer;
//   the time per utterance.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "components.hpp"
#include "host/audio/microphone.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "voice/VoiceModuleHandler.hpp"

namespace {

using namespace rehabvr;
using host::audio::Microphone;
using host::audio::SimulatedSource;

struct Session {
  host::Registry registry;
  std::unique_ptr<Microphone> mic;
  std::unique_ptr<host::World> world;
  std::unique_ptr<host::SceneFiles> files;

  explicit Session(bool voice, bool demo = true) {
    register_all_components(registry);
    mic = std::make_unique<Microphone>(std::make_unique<SimulatedSource>());
    static_cast<SimulatedSource&>(mic->source()).set_noise_floor(0.01f);
    host::WorldSettings s;
    s.frame_duration = 1.0 / 72.0;
    world = std::make_unique<host::World>(&registry, s);
    world->provide<Microphone>(mic.get());
    world->add_frame_begin([this] { mic->update(world->time()); });
    if (demo) {
      files = std::make_unique<host::SceneFiles>(registry, std::string(REHABVR_SCENES_DIR) + "/demo");
      files->install(*world);
      world->load_scene("WoundDressing");
    }
    if (voice) {
      auto& h = world->create_node("Voice").add_component<voice::VoiceModuleHandler>();
      h.StartMicRecording();
    } else {
      // The same capture running, so both frames pay for the microphone's delivery.
      mic->start({}, true, 2000, 44100, 0.0);
    }
    // Past the first threshold renewal and the scene's start.
    for (int i = 0; i < 400; ++i) world->step();
  }
  ~Session() {
    world->shutdown();
    world.reset();
  }
};

void BM_DemoFrame(benchmark::State& state) {
  Session s(state.range(0) != 0);
  const std::uint64_t before = allocationCount();
  std::int64_t frames = 0;
  for (auto _ : state) {
    s.world->step();
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocationCount() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_DemoFrame)->ArgName("voice")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both sessions stepped in alternation, in rounds, so the machine's load affects both alike.
void BM_IdleRatio(benchmark::State& state) {
  Session without(false), with(true);
  using clock = std::chrono::steady_clock;
  clock::duration t_without{}, t_with{};
  std::uint64_t allocs_with = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    auto a = clock::now();
    for (int i = 0; i < 50; ++i) without.world->step();
    auto b = clock::now();
    const std::uint64_t n = allocationCount();
    for (int i = 0; i < 50; ++i) with.world->step();
    allocs_with += allocationCount() - n;
    auto c = clock::now();
    t_without += b - a;
    t_with += c - b;
    ++rounds;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(t_with).count() / std::chrono::duration<double>(t_without).count();
  state.counters["us_without"] = std::chrono::duration<double, std::micro>(t_without).count() / (50.0 * rounds);
  state.counters["us_with"] = std::chrono::duration<double, std::micro>(t_with).count() / (50.0 * rounds);
  state.counters["allocs_per_frame"] = static_cast<double>(allocs_with) / (50.0 * rounds);
}
BENCHMARK(BM_IdleRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

double resident_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<float> answer_like_sound() {
  std::vector<float> s(22050);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const bool on = (t < 0.12) || (t >= 0.2 && t < 0.32);
    s[i] = on ? static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 620 * t)) : 0.0f;
  }
  return s;
}

void BM_ThirtyMinutes(benchmark::State& state) {
  for (auto _ : state) {
    const double before = resident_mb();
    Session s(true, false);
    auto& room = static_cast<SimulatedSource&>(s.mic->source());
    const auto sound = answer_like_sound();
    for (double at = 5.0; at < 1800.0; at += 20.0) room.say(at, sound);
    const long long frames = 30LL * 60 * 72;
    double peak = 0;
    for (long long i = 0; i < frames; ++i) {
      s.world->step();
      if (i % 7200 == 0) peak = std::max(peak, resident_mb() - before);
    }
    peak = std::max(peak, resident_mb() - before);
    auto* h = s.world->find("Voice")->get_component<voice::VoiceModuleHandler>();
    state.counters["clip_resident_MB"] = static_cast<double>(h->recordedClip->resident_bytes()) / (1024.0 * 1024.0);
    state.counters["process_growth_MB"] = peak;
    state.counters["captured_s"] = static_cast<double>(h->recordedClip->captured()) / 44100.0;
  }
}
BENCHMARK(BM_ThirtyMinutes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DisabledThenEnabled(benchmark::State& state) {
  for (auto _ : state) {
    const double before = resident_mb();
    Session s(true, false);
    auto& room = static_cast<SimulatedSource&>(s.mic->source());
    const auto sound = answer_like_sound();
    for (double at = 5.0; at < 3600.0; at += 20.0) room.say(at, sound);
    host::SceneNode& node = *s.world->find("Voice");
    auto* h = node.get_component<voice::VoiceModuleHandler>();
    const long long half = 30LL * 60 * 72;
    double peak_off = 0, peak_on = 0;
    node.set_active(false);
    s.world->step();
    const double off_start = resident_mb() - before;
    for (long long i = 0; i < half; ++i) {
      s.world->step();
      if (i % 7200 == 0) peak_off = std::max(peak_off, resident_mb() - before);
    }
    peak_off = std::max(peak_off, resident_mb() - before);
    state.counters["off_growth_MB"] = peak_off;
    state.counters["off_drift_MB"] = peak_off - off_start;
    state.counters["off_microphone_on"] = s.mic->is_recording() ? 1 : 0;
    node.set_active(true);
    s.world->step();
    const double on_start = resident_mb() - before;
    for (long long i = 0; i < half; ++i) {
      s.world->step();
      if (i % 7200 == 0) peak_on = std::max(peak_on, resident_mb() - before);
    }
    peak_on = std::max(peak_on, resident_mb() - before);
    state.counters["on_growth_MB"] = peak_on;
    state.counters["on_drift_MB"] = peak_on - on_start;
    state.counters["on_clip_resident_MB"] = static_cast<double>(h->recordedClip->resident_bytes()) / (1024.0 * 1024.0);
    state.counters["on_captured_s"] = static_cast<double>(h->recordedClip->captured()) / 44100.0;
  }
}
BENCHMARK(BM_DisabledThenEnabled)->Iterations(1)->Unit(benchmark::kSecond);

// The frame that stops a recording, timed alone: the session runs to the frame before
// the stop, then that frame is stepped and timed. One spoken answer per iteration.
void BM_UtteranceOneThread(benchmark::State& state) {
  Session s(true, false);
  auto& room = static_cast<SimulatedSource&>(s.mic->source());
  const auto sound = answer_like_sound();
  auto* h = s.world->find("Voice")->get_component<voice::VoiceModuleHandler>();
  using clock = std::chrono::steady_clock;
  double total_us = 0, idle_us = 0;
  std::int64_t utterances = 0, idle_frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    room.say(s.world->time() + 0.1, sound);
    // To the frame before the stop: the recording runs and one more quiet frame stops it.
    const auto dt = static_cast<float>(s.world->frame_duration());
    while (!(h->isRecording && h->silenceTimer + dt >= h->keepAliveDelay)) {
      const auto a = clock::now();
      s.world->step();
      if (!h->isRecording) {
        idle_us += std::chrono::duration<double, std::micro>(clock::now() - a).count();
        ++idle_frames;
      }
    }
    state.ResumeTiming();
    const auto a = clock::now();
    s.world->step();
    total_us += std::chrono::duration<double, std::micro>(clock::now() - a).count();
    ++utterances;
    if (h->isRecording) state.SkipWithError("the frame did not stop the recording");
  }
  state.counters["stop_frame_us"] = total_us / static_cast<double>(utterances);
  state.counters["listening_frame_us"] = idle_frames ? idle_us / static_cast<double>(idle_frames) : 0.0;
  state.counters["threads"] = 1;
}
BENCHMARK(BM_UtteranceOneThread)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
