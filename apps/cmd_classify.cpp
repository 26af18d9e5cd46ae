// rehabvr classify FILE [--whole] [--envelope OUT.svg]: the yes/no answer for a
// recorded answer. The file is read as the trainee script's say action reads it (any
// sound file, any rate and channel count, as mono 44100 Hz). By default the voice
// module hears it as a scene would (said into the simulated microphone, as `rehabvr
// listen --device simulated --play` does) and the utterance window its level trigger
// cuts is classified; --whole classifies the whole file instead.
#include "cli_support.hpp"
#include "commands.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "components.hpp"
#include "host/audio/microphone.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/audio/sound_file.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "voice/VoiceModuleHandler.hpp"
#include "yesno/Classifier.hpp"
#include "yesno_tools/EnvelopeSvg.hpp"

namespace rehabvr::cli {
namespace {

constexpr int kSampleRate = host::audio::kCaptureRate;
// When the file is said: after the first threshold (2 s), as `rehabvr listen --play`.
constexpr double kSayAt = 3.0;

struct ClassifyOptions {
  std::string file;
  std::string envelope;
  bool whole = false;
};

[[noreturn]] void fail(int status, const std::string& message) {
  std::fprintf(stderr, "rehabvr classify: %s\n", message.c_str());
  throw CLI::RuntimeError(status);
}

// What the voice module cuts of the samples said into the simulated microphone: the
// window it hands to the classifier, with where the recording started and stopped in
// the file; nothing when no recording started.
struct Utterance {
  std::vector<float> window;
  double start = 0, stop = 0;  // seconds into the file
};

std::optional<Utterance> cut_utterance(const std::vector<float>& samples) {
  std::string error;
  auto mic = host::audio::make_microphone("simulated", &error);
  if (!mic) fail(kExitFailure, error);
  static_cast<host::audio::SimulatedSource&>(mic->source()).say(kSayAt, samples);
  host::Registry registry;
  register_all_components(registry);
  host::World world(&registry);
  world.provide<host::audio::Microphone>(mic.get());
  world.add_frame_begin([&] { mic->update(world.time()); });
  bool answered = false;
  std::optional<Utterance> cut;
  world.add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind != "voice") return;
    const std::string event = e.data.value("event", "");
    if (event == "start" && !cut) {
      cut.emplace();
      cut->start = e.time - kSayAt;
    } else if (event == "stop" && cut) {
      cut->stop = e.time - kSayAt;
    } else if (event == "answer" && cut) {
      answered = true;
    }
  });
  auto& handler = world.create_node("Voice").add_component<voice::VoiceModuleHandler>();
  handler.StartMicRecording();
  if (!handler.recordedClip) fail(kExitFailure, "the simulated microphone did not start");
  // The file, then the quiet that ends a recording, then the classification.
  const double limit = kSayAt + static_cast<double>(samples.size()) / kSampleRate + handler.keepAliveDelay + 2.0;
  while (!answered && world.time() <= limit) world.step();
  if (cut && answered) cut->window = handler.last_utterance();
  world.shutdown();
  world.provide<host::audio::Microphone>(nullptr);
  if (!cut || !answered) return std::nullopt;
  return cut;
}

void RunClassify(const ClassifyOptions& o) {
  using YesNoRecognizer::Classifier;
  std::vector<float> samples;
  host::audio::SoundFileInfo info;
  try {
    samples = host::audio::read_sound_as_mono(o.file, kSampleRate, &info);
  } catch (const std::exception& e) {
    fail(kExitFailure, e.what());
  }
  std::vector<float> classified;
  std::string what;
  if (o.whole) {
    classified = std::move(samples);
    what = fmt::format("the whole file, {:.2f} s", static_cast<double>(classified.size()) / kSampleRate);
    if (classified.size() < 5030)
      std::fprintf(stderr,
                   "rehabvr classify: note: %s holds %zu samples; the classifier looks at samples "
                   "5000 to 24999 and needs at least 5030 to find an envelope, so the answer is NE\n",
                   o.file.c_str(), classified.size());
  } else {
    const auto cut = cut_utterance(samples);
    if (!cut)
      fail(kExitFailure,
           fmt::format("the voice module hears no utterance in {} (no sample rises above its threshold, or the "
                       "recording does not end); --whole classifies the whole file",
                       o.file));
    classified = cut->window;
    what = fmt::format(
        "the utterance the voice module cuts (recording from {:.2f} s to {:.2f} s of the file, a window of {:.2f} s "
        "from 10000 samples before its start; --whole: the whole file)",
        std::max(0.0, cut->start), cut->stop, static_cast<double>(classified.size()) / kSampleRate);
  }
  if (classified.size() > static_cast<std::size_t>(Classifier::END_INDEX_OFFSET))
    classified.resize(Classifier::END_INDEX_OFFSET);  // later samples never influence the answer
  const YesNoRecognizer::ClassifierTrace trace = Classifier::Trace(classified);
  std::printf("%.*s\n", static_cast<int>(trace.answer.size()), trace.answer.data());
  const std::string converted =
      info.rate != kSampleRate || info.channels != 1
          ? fmt::format("; read as mono {} Hz from {} channel(s) at {} Hz", kSampleRate, info.channels, info.rate)
          : std::string();
  std::printf("classified: %s%s\n", what.c_str(), converted.c_str());
  std::fflush(stdout);

  if (!o.envelope.empty()) {
    const std::string svg = yesno_tools::EnvelopeSvg(trace, o.file);
    std::ofstream out(o.envelope, std::ios::binary | std::ios::trunc);
    out << svg;
    out.close();
    if (!out) fail(kExitFailure, "cannot write the envelope to " + o.envelope);
  }
}

}  // namespace

void add_classify_command(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("classify",
                         "Classify a recorded yes/no answer: prints ANO (yes) or NE (no) for what the voice module "
                         "would hear of a sound file, then what was classified");
  cmd->footer(
      "The file is read as the trainee script's say action reads it: any WAV (or other sound file libsndfile\n"
      "reads), any rate and channel count, converted to mono 44100 Hz. By default it is said into the simulated\n"
      "microphone at 3 s, as `rehabvr listen --device simulated --play FILE` does, and the utterance window the\n"
      "voice module's level trigger cuts (from 10000 samples before the recording starts to its stop) is\n"
      "classified: the answer a scene gets. --whole classifies the whole file from its first sample.\n"
      "See docs/voice.md.\n" +
      exit_status_help("classified",
                       "the file cannot be read, the voice module hears no utterance in it, or the envelope cannot "
                       "be written",
                       "bad arguments"));
  auto opts = std::make_shared<ClassifyOptions>();
  cmd->add_option("FILE", opts->file, "sound file (WAV), any rate and channel count")->required();
  cmd->add_flag("--whole", opts->whole, "classify the whole file instead of the utterance the voice module cuts");
  cmd->add_option("--envelope", opts->envelope,
                  "also draw the envelope with its kept peaks and valleys and the three "
                  "threshold levels into this SVG file");
  cmd->callback([opts] {
    try {
      RunClassify(*opts);
    } catch (const CLI::RuntimeError&) {
      throw;
    } catch (const std::exception& e) {
      fail(kExitFailure, e.what());
    }
  });
}

}  // namespace rehabvr::cli
