// Reading recordings with libsndfile, drawing envelopes, and the
// `rehabvr classify` command run as a process on real files.
#include "yesno/Classifier.hpp"
#include "yesno_tools/EnvelopeSvg.hpp"
#include "yesno_tools/Wav.hpp"

#include "apps/cli/cli_process.hpp"
#include "signals.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;
using rehabvr::yesno_tools::ReadMonoRecording;
using rehabvr::yesno_tools::WavError;
using YesNoRecognizer::Classifier;

// A temporary directory named by its test, so that a file left behind tells which test
// made it; its files are paths.
class TestDir : public rehabvr::test_support::TempDir {
 public:
  // The name comes from the test that is running, and GoogleTest has no current test outside one,
  // so a TestDir must be created inside a test body. Only the test's own name is used, not its
  // suite's.
  TestDir() : TempDir("yesno_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  // Builds a path only; nothing is created on disk, so a test can also name a file that is meant
  // to be missing.
  fs::path operator/(const std::string& name) const { return path() / name; }
};

// Writes interleaved float frames in the given format.
void WriteSound(const fs::path& path, const std::vector<float>& frames, int channels, int rate, int format) {
  // For writing, libsndfile takes the channels, rate and format from this struct, so all three
  // must be set before sf_open.
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from this helper only, which is why it returns void; the calling test goes
  // on. With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // Write floats as they are, without clipping or scaling for float formats.
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  // The count is in frames, not floats: 2000 floats on 2 channels are 1000 frames.
  ASSERT_EQ(sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels)),
            static_cast<sf_count_t>(frames.size() / channels));
  // Closing completes the header and flushes the data, so it has to come before anything reads the
  // file.
  sf_close(f);
}

// A 32-bit float file keeps every sample's bits, as well as NaN and infinity, which the 16-bit
// format cannot hold.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kPcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Returns the message of the WavError, or an empty string when the file was read. The empty string
// then fails the caller's searches, so an accepted file shows up as a test failure.
std::string ErrorOf(const fs::path& path) {
  try {
    ReadMonoRecording(path, 44100);
  } catch (const WavError& e) {
    return e.what();
  }
  return "";
}

TEST(ReadMonoRecording, FloatWavRoundTripsExactly) {
  TestDir dir;
  const std::vector<float> x = yesno_test::ToFloat(yesno_test::TwoBursts());
  WriteSound(dir / "two.wav", x, 1, 44100, kFloatWav);
  const auto rec = ReadMonoRecording(dir / "two.wav", 44100);
  // Exact equality is right here because the samples are written and read as floats, with no
  // quantization in between.
  EXPECT_EQ(rec.samples, x);
  EXPECT_EQ(rec.sampleRate, 44100);
  EXPECT_EQ(rec.framesInFile, 60000);
}

TEST(ReadMonoRecording, SixteenBitSamplesAreScaledToPlusMinusOne) {
  TestDir dir;
  // Written as shorts, not through WriteSound, so the integers in the file are exactly these. They
  // cover both ends of the range: -32768 becomes -1, 32767 stays just below 1, and 1 is the
  // smallest step.
  const std::vector<short> pcm = {0, 16384, -16384, -32768, 32767, 1};
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 44100;
  info.format = kPcm16Wav;
  SNDFILE* f = sf_open((dir / "pcm.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  const auto rec = ReadMonoRecording(dir / "pcm.wav", 44100);
  ASSERT_EQ(rec.samples.size(), pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Dividing a 16-bit integer by a power of two is exact in float, so no tolerance is needed.
    EXPECT_EQ(rec.samples[i], static_cast<float>(pcm[i]) / 32768.0f) << i;
  }
}

TEST(ReadMonoRecording, ReadsAtMostTheRequestedFrames) {
  TestDir dir;
  WriteSound(dir / "long.wav", std::vector<float>(30000, 0.25f), 1, 44100, kFloatWav);
  // The third argument caps what is read, while framesInFile still tells the file's full length.
  // 25000 is also where the classifier's slice ends.
  const auto rec = ReadMonoRecording(dir / "long.wav", 44100, 25000);
  EXPECT_EQ(rec.samples.size(), 25000u);
  EXPECT_EQ(rec.framesInFile, 30000);
}

TEST(ReadMonoRecording, RefusesWhatTheClassifierCannotUse) {
  TestDir dir;
  WriteSound(dir / "stereo.wav", std::vector<float>(2000, 0.1f), 2, 44100, kFloatWav);
  WriteSound(dir / "48k.wav", std::vector<float>(1000, 0.1f), 1, 48000, kFloatWav);
  std::vector<float> withNan(1000, 0.1f);
  withNan[700] = std::nanf("");
  WriteSound(dir / "nan.wav", withNan, 1, 44100, kFloatWav);
  std::vector<float> withInf(1000, 0.1f);
  withInf[3] = INFINITY;
  WriteSound(dir / "inf.wav", withInf, 1, 44100, kFloatWav);
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // the file is read.
  std::ofstream(dir / "text.wav") << "this is not a sound file\n";

  struct Case {
    std::string file, mentions;
  };
  // Each file has one defect, so the message can be tied to it. Sample numbers count from 0, and
  // missing.wav is never written.
  const Case cases[] = {
      {"stereo.wav", "has 2 channels"},
      {"48k.wav", "48000 Hz"},
      {"nan.wav", "sample 700 is not a finite number"},
      {"inf.wav", "sample 3 is not a finite number"},
      {"text.wav", "cannot open"},
      {"missing.wav", "cannot open"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(dir / c.file);
    EXPECT_NE(error.find((dir / c.file).string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

TEST(EnvelopeSvg, MarksKeptExtremesAndTheThreeLevels) {
  const auto trace = Classifier::Trace(yesno_test::ToFloat(yesno_test::TwoBursts()));
  const std::string svg = rehabvr::yesno_tools::EnvelopeSvg(trace, "a<b & \"c\".wav");
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with the tag.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b &amp; &quot;c&quot;.wav : ANO"), std::string::npos);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  // Every kept extreme is labelled with its index.
  for (auto i : trace.kept.maxima) EXPECT_NE(svg.find(">" + std::to_string(i) + "<"), std::string::npos) << i;
  // The angle brackets make the index a whole text node, so 545 would not be found inside 5459.
  for (auto i : trace.kept.minima) EXPECT_NE(svg.find(">" + std::to_string(i) + "<"), std::string::npos) << i;
  std::size_t dashed = 0;
  // The search resumes one character past the last hit; without the + 1 it would find the same one
  // for ever.
  for (std::size_t p = svg.find("stroke-dasharray"); p != std::string::npos; p = svg.find("stroke-dasharray", p + 1)) {
    ++dashed;
  }
  EXPECT_EQ(dashed, 3u);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
}

TEST(EnvelopeSvg, UndefinedOrFlatEnvelopesDrawWithoutNonNumbers) {
  const std::vector<double> noise = yesno_test::Noise(5015, 1);
  // Classification starts at sample 5000, so these inputs leave 15, 5 and 0 samples, all fewer
  // than the 1001-point window.
  for (const auto& x : {noise, std::vector<double>(5005, 0.0), std::vector<double>{}}) {
    const auto trace = Classifier::Trace(yesno_test::ToFloat(x));
    const std::string svg = rehabvr::yesno_tools::EnvelopeSvg(trace, "x");
    // The title is "x", so it cannot bring in either of these words itself.
    EXPECT_EQ(svg.find("nan"), std::string::npos) << x.size();
    EXPECT_EQ(svg.find("inf"), std::string::npos) << x.size();
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << x.size();
  }
}

TEST(ClassifyCommand, AnswersForWholeWavFiles) {
  TestDir dir;
  // The bursts run from sample 6615 to 11907 and from 15435 to 20727, both inside the classified
  // slice of 5000 to 24999.
  WriteSound(dir / "yes.wav", yesno_test::ToFloat(yesno_test::TwoBursts()), 1, 44100, kFloatWav);
  WriteSound(dir / "no.wav", yesno_test::ToFloat(yesno_test::OneBurst()), 1, 44100, kPcm16Wav);
  const Result yes = rehabvr("classify --whole '" + (dir / "yes.wav").string() + "'", dir);
  EXPECT_EQ(yes.status, 0) << yes.err;
  // Takes the first line with its newline. If there is no newline, npos + 1 wraps to 0 and the
  // empty result fails the comparison.
  EXPECT_EQ(yes.out.substr(0, yes.out.find('\n') + 1), "ANO\n");
  EXPECT_NE(yes.out.find("\nclassified: the whole file, "), std::string::npos) << yes.out;
  const Result no = rehabvr("classify --whole '" + (dir / "no.wav").string() + "'", dir);
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_EQ(no.out.substr(0, no.out.find('\n') + 1), "NE\n");
}

// The espeak-ng recipe's files of docs/voice.md (22050 Hz, as the voice scene says
// them): by default the answer is the voice module's, for the utterance its level
// trigger cuts; the whole file, with its silence before and after, answers otherwise.
TEST(ClassifyCommand, AnswersWhatTheVoiceModuleHearsOfARecipeFile) {
  TestDir dir;
  const std::string voice = std::string(REHABVR_SCENES_DIR) + "/voice/VoiceQuestions/";
  struct Case {
    std::string file, heard;
  };
  for (const Case& c : {Case{"ano.wav", "ANO"}, Case{"ne.wav", "NE"}}) {
    const Result r = rehabvr("classify '" + voice + c.file + "'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.heard + "\n") << c.file << r.out;
    // The search stops before the position of the cut, so the test does not depend on where the
    // level trigger fires.
    EXPECT_NE(r.out.find("\nclassified: the utterance the voice module cuts (recording from "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; read as mono 44100 Hz from 1 channel(s) at 22050 Hz\n"), std::string::npos) << r.out;
    // For the whole file only the status and the wording are checked, not the answer.
    const Result whole = rehabvr("classify --whole '" + voice + c.file + "'", dir);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("\nclassified: the whole file, "), std::string::npos) << whole.out;
  }
}

TEST(ClassifyCommand, DrawsTheEnvelope) {
  TestDir dir;
  WriteSound(dir / "yes.wav", yesno_test::ToFloat(yesno_test::TwoBursts()), 1, 44100, kFloatWav);
  const Result r = rehabvr(
      "classify --whole '" + (dir / "yes.wav").string() + "' --envelope '" + (dir / "env.svg").string() + "'", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "ANO\n");
  std::ifstream in(dir / "env.svg");
  std::stringstream svg;
  // If the drawing was not written, nothing is copied and the searches below fail.
  svg << in.rdbuf();
  // Each smoothing adds 1000 entries and shifts the signal by 500, so envelope index i stands for
  // recording sample i - 1000 + 5000. Index 5459 is sample 9459, a little after the first burst's
  // centre at 9261 because the filter delays the signal; 10701 is sample 14701, in the gap between
  // the bursts.
  EXPECT_NE(svg.str().find(">5459<"), std::string::npos);
  EXPECT_NE(svg.str().find(">10701<"), std::string::npos);
  EXPECT_NE(svg.str().find("</svg>"), std::string::npos);
}

TEST(ClassifyCommand, BadInputFailsWithAReason) {
  TestDir dir;
  WriteSound(dir / "48k.wav", std::vector<float>(30000, 0.1f), 1, 48000, kFloatWav);
  WriteSound(dir / "short.wav", std::vector<float>(3000, 0.1f), 1, 44100, kFloatWav);
  WriteSound(dir / "yes.wav", yesno_test::ToFloat(yesno_test::TwoBursts()), 1, 44100, kFloatWav);

  // Another rate is converted, as the say action converts it.
  const Result rate = rehabvr("classify --whole '" + (dir / "48k.wav").string() + "'", dir);
  // ReadMonoRecording refuses this rate when asked for 44100 Hz, but the command accepts it.
  EXPECT_EQ(rate.status, 0) << rate.err;
  EXPECT_NE(rate.out.find("read as mono 44100 Hz from 1 channel(s) at 48000 Hz"), std::string::npos) << rate.out;
  // Nothing rises above the voice module's threshold: it hears no utterance.
  WriteSound(dir / "quiet.wav", std::vector<float>(30000, 0.01f), 1, 44100, kFloatWav);
  const Result quiet = rehabvr("classify '" + (dir / "quiet.wav").string() + "'", dir);
  EXPECT_EQ(quiet.status, 1);
  // The reason goes to the error stream and the output stays empty, so a reader of the output
  // never takes a failure for an answer.
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("hears no utterance in"), std::string::npos) << quiet.err;

  const Result missing = rehabvr("classify '" + (dir / "nope.wav").string() + "'", dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nope.wav"), std::string::npos) << missing.err;

  // All 3000 samples lie before index 5000, so the slice is empty. That is not an error: the
  // command answers "NE" with status 0 and mentions the length on the error stream.
  const Result shortFile = rehabvr("classify --whole '" + (dir / "short.wav").string() + "'", dir);
  EXPECT_EQ(shortFile.status, 0);
  EXPECT_EQ(shortFile.out.substr(0, shortFile.out.find('\n') + 1), "NE\n");
  EXPECT_NE(shortFile.err.find("3000 samples"), std::string::npos) << shortFile.err;

  // The recording itself is good; the missing directory is what makes this fail.
  const Result unwritable = rehabvr(
      "classify '" + (dir / "yes.wav").string() + "' --envelope '" + (dir / "no_such_dir" / "env.svg").string() + "'",
      dir);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("env.svg"), std::string::npos) << unwritable.err;

  const Result noFile = rehabvr("classify", dir);
  // Only a non-zero status is required here, not the 1 expected of the failures above.
  EXPECT_NE(noFile.status, 0);

  const Result help = rehabvr("classify --help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--envelope"), std::string::npos);
  EXPECT_NE(help.out.find("--whole"), std::string::npos);
}

}  // namespace
