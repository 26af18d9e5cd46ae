// rehabvr classify FILE.wav [--envelope OUT.svg]: the yes/no answer the voice
// module would give for a recorded utterance window.
#include "cli_support.hpp"
#include "commands.hpp"

#include "yesno/Classifier.hpp"
#include "yesno_tools/EnvelopeSvg.hpp"
#include "yesno_tools/Wav.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace rehabvr::cli {
namespace {

constexpr int kSampleRate = 44100;

struct ClassifyOptions {
  std::string file;
  std::string envelope;
};

void RunClassify(const ClassifyOptions& o) {
  using YesNoRecognizer::Classifier;
  yesno_tools::MonoRecording rec;
  try {
    // Samples from index 25000 on never influence the answer.
    rec = yesno_tools::ReadMonoRecording(o.file, kSampleRate, Classifier::END_INDEX_OFFSET);
  } catch (const yesno_tools::WavError& e) {
    std::fprintf(stderr, "rehabvr classify: %s\n", e.what());
    throw CLI::RuntimeError(kExitFailure);
  }
  if (rec.samples.size() < 5030) {
    std::fprintf(stderr,
                 "rehabvr classify: note: %s holds %zu samples; the classifier looks at samples "
                 "5000 to 24999 and needs at least 5030 to find an envelope, so the answer is NE\n",
                 o.file.c_str(), rec.samples.size());
  }
  const YesNoRecognizer::ClassifierTrace trace = Classifier::Trace(rec.samples);
  std::printf("%.*s\n", static_cast<int>(trace.answer.size()), trace.answer.data());
  std::fflush(stdout);

  if (!o.envelope.empty()) {
    const std::string svg = yesno_tools::EnvelopeSvg(trace, o.file);
    std::ofstream out(o.envelope, std::ios::binary | std::ios::trunc);
    out << svg;
    out.close();
    if (!out) {
      std::fprintf(stderr, "rehabvr classify: cannot write the envelope to %s\n", o.envelope.c_str());
      throw CLI::RuntimeError(kExitFailure);
    }
  }
}

}  // namespace

void add_classify_command(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("classify",
                         "Classify a recorded yes/no answer: reads a mono 44100 Hz WAV file and prints ANO (yes) "
                         "or NE (no), as the voice module would answer for that utterance window");
  cmd->footer(
      exit_status_help("classified", "the WAV file cannot be read or the envelope cannot be written", "bad arguments"));
  auto opts = std::make_shared<ClassifyOptions>();
  cmd->add_option("FILE", opts->file, "mono WAV file sampled at 44100 Hz")->required();
  cmd->add_option("--envelope", opts->envelope,
                  "also draw the envelope with its kept peaks and valleys and the three "
                  "threshold levels into this SVG file");
  cmd->callback([opts] { RunClassify(*opts); });
}

}  // namespace rehabvr::cli
