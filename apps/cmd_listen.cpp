// `rehabvr listen [--device NAME] [--seconds S]`: the voice module on a microphone,
// printing every recording's start, stop and answer with the window's loudness, so a
// headset's microphone and a trainee's voice can be checked before a session.
#include "cli_support.hpp"
#include "commands.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "components.hpp"
#include "host/audio/microphone.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/audio/sound_file.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "voice/VoiceModuleHandler.hpp"

namespace rehabvr::cli {
namespace {

// Times are in seconds and offset is in the units of the microphone level. A seconds of 0 means no
// limit on a real device, but 8 s on the simulated one, as listen() works out below.
struct ListenArgs {
  std::string device = "default";
  double seconds = 0.0;
  std::string play;
  float offset = 0.1f;
  float keep_alive = 1.0f;
};

// Reports the message and leaves by exception instead of exit(), so the world and the microphone
// in listen() are destroyed on the way out. The status travels inside the CLI::RuntimeError.
[[noreturn]] void fail(int status, const std::string& message) {
  std::fprintf(stderr, "rehabvr listen: %s\n", message.c_str());
  throw CLI::RuntimeError(status);
}

void listen(const ListenArgs& a) {
  if (!std::isfinite(a.seconds) || a.seconds < 0) fail(kExitBadInput, "--seconds must be 0 (no limit) or more");
  const bool simulated = a.device == "simulated";
  // This check also guards the cast to SimulatedSource further down, which is valid only for the
  // simulated device.
  if (!a.play.empty() && !simulated) fail(kExitBadInput, "--play needs --device simulated");
  std::string error;
  // Created before the world and so destroyed after it. The world is given only the raw pointer;
  // ownership stays here.
  auto mic = host::audio::make_microphone(a.device, &error);
  if (!mic) fail(kExitFailure, error);
  if (mic->devices().empty()) fail(kExitFailure, "there is no capture device on this machine");

  host::Registry registry;
  register_all_components(registry);
  host::World world(&registry);
  world.provide<host::audio::Microphone>(mic.get());
  world.log().add_sink([](const host::LogLine& line) {
    if (line.level != host::LogLevel::Info)
      std::printf("[%8.3f] %s: %s\n", line.scene_time, std::string(to_string(line.level)).c_str(), line.text.c_str());
  });
  // The sound is queued for 3 s because nothing is recorded until the threshold is set at about 2
  // s. A file that cannot be read counts as bad input, not as a failed run.
  if (!a.play.empty()) {
    try {
      static_cast<host::audio::SimulatedSource&>(mic->source())
          .say(3.0, host::audio::read_sound_as_mono(a.play, host::audio::kCaptureRate));
    } catch (const std::exception& e) {
      fail(kExitBadInput, e.what());
    }
  }
  // Brings the microphone up to the world's time at the beginning of a frame, so that the voice
  // module finds the samples for that frame when it runs.
  world.add_frame_begin([&] { mic->update(world.time()); });
  world.add_trace_listener([](const host::TraceEvent& e) {
    if (e.kind != "voice") return;
    const auto& d = e.data;
    const std::string event = d.value("event", "");
    if (event == "capture") {
      std::printf("[%8.3f] listening to \"%s\" (%s)\n", e.time, d.value("device", "").c_str(),
                  "nothing is recorded until the threshold is first set, 2 s from now");
    } else if (event == "threshold") {
      std::printf("[%8.3f] threshold %.4f\n", e.time, d.value("threshold", 0.0));
    } else if (event == "start") {
      std::printf("[%8.3f] recording started (threshold %.4f)\n", e.time, d.value("threshold", 0.0));
    } else if (event == "stop") {
      // The event carries a count of samples, turned into seconds at 44100 per second: 88200
      // samples print as 2.00 s.
      std::printf("[%8.3f] recording stopped: %.2f s\n", e.time, d.value("recorded", 0) / 44100.0);
    } else if (event == "answer") {
      // The answer may be absent or not a string, in which case the recording gave none and the
      // reason is printed instead. The type is tested first because converting a JSON null to a
      // string would throw.
      if (d.contains("answer") && d["answer"].is_string()) {
        const std::string answer = d["answer"];
        std::printf("[%8.3f] answer %s (%s): peak %.3f, mean level %.4f over %d samples\n", e.time, answer.c_str(),
                    answer == "ANO" ? "yes" : "no", d.value("peak", 0.0), d.value("mean", 0.0),
                    d.value("classified", 0));
      } else {
        std::printf("[%8.3f] no answer: %s\n", e.time, d.value("reason", "").c_str());
      }
    }
    // Standard output is block buffered when piped. Flushing after each voice event lets a reader
    // see it while the person is still speaking.
    std::fflush(stdout);
  });

  auto& node = world.create_node("Voice");
  auto& handler = node.add_component<voice::VoiceModuleHandler>();
  // Both settings are put in place before StartMicRecording. A missing clip afterwards is taken as
  // the sign that capture did not start.
  handler.keepAliveDelay = a.keep_alive;
  handler.thresholdOffset = a.offset;
  handler.StartMicRecording();
  if (!handler.recordedClip) fail(kExitFailure, "the microphone did not start");

  // A real device runs in real time; the simulated one as fast as it can.
  const auto origin = std::chrono::steady_clock::now();
  // An infinite limit makes the loop below run until the process is interrupted.
  const double limit = a.seconds > 0 ? a.seconds : (simulated ? 8.0 : INFINITY);
  // A frame is stepped only if it ends within the limit; the 1e-9 keeps rounding from dropping the
  // last one.
  while (world.time() + world.frame_duration() <= limit + 1e-9) {
    // Each frame is due at a fixed distance from the origin, not from the previous frame, so small
    // delays do not add up. With frames of 0.02 s, frame 50 is due 1 s after the origin; if that
    // moment has passed, the sleep returns at once and the loop catches up.
    const double next = static_cast<double>(world.frame()) * world.frame_duration();
    if (!simulated)
      std::this_thread::sleep_until(origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(next)));
    world.step();
  }
  // The world shuts down while the microphone is still provided, so components can use it as they
  // close. Only then is the pointer withdrawn, before mic itself goes away.
  world.shutdown();
  world.provide<host::audio::Microphone>(nullptr);
}

}  // namespace

void add_listen_command(CLI::App& app) {
  auto args = std::make_shared<ListenArgs>();
  auto* cmd = app.add_subcommand("listen", "Run the voice module on a microphone and print each recording and answer");
  cmd->footer(
      "Prints when a recording starts and stops and the answer (ANO yes, NE no) with the window's peak and mean\n"
      "level. Speak after the first 2 s (the threshold is set from the room's level then). Without a capture device\n"
      "it says so and exits 1. --device simulated with --play FILE says the file at 3 s into the simulated\n"
      "microphone and runs without waiting (8 s unless --seconds is given). Details: docs/voice.md.\n" +
      exit_status_help("stopped after --seconds or when interrupted", "no capture device, or it failed",
                       "bad options (--play without --device simulated, an unreadable sound file)"));
  cmd->add_option("--device", args->device, "Capture device name, or default, or simulated")
      ->type_name("NAME")
      ->capture_default_str();
  cmd->add_option("--seconds", args->seconds, "Stop after this many seconds (0: until interrupted)")
      ->type_name("S")
      ->check(finite_at_least(0, "0 (no limit) or more seconds"));
  cmd->add_option("--play", args->play, "With --device simulated: a sound file said at 3 s")->type_name("FILE");
  // The lower bound is so far down that the check in effect only refuses values that are not
  // finite; a negative offset is allowed.
  cmd->add_option("--threshold-offset", args->offset, "Added to the room's mean level for the threshold")
      ->capture_default_str()
      ->check(finite_at_least(-1e6, "a finite number"));
  cmd->add_option("--keep-alive", args->keep_alive, "Seconds of quiet that end a recording")
      ->capture_default_str()
      ->check(finite_above(0, "a number of seconds above 0"));
  cmd->callback([args] {
    try {
      // CLI::RuntimeError is itself a std::exception, so it has to be caught first and passed on.
      // Otherwise the handler below would print a second message and replace the status chosen by
      // fail() with kExitFailure.
      listen(*args);
    } catch (const CLI::RuntimeError&) {
      throw;
    } catch (const std::exception& e) {
      fail(kExitFailure, e.what());
    }
  });
}

}  // namespace rehabvr::cli
