// The classifier end to end: synthetic answers, length edges, the ignored tail,
// scale invariance and the two sample types.
#include "yesno/Classifier.hpp"

#include "signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace YesNoRecognizer;
using yesno_test::ToFloat;
using Indexes = std::vector<std::int32_t>;

// The envelope's positions are sensitive to every rounding of the filter and
// the smoothing (a fused multiply-add or another summation order moves them by
// several samples), so they pin down the exact arithmetic.
TEST(Classifier, TwoBurstsAsDoublesGiveTheExactEnvelopePositions) {
  const ClassifierTrace t = Classifier::Trace(std::span<const double>(yesno_test::TwoBursts()));
  EXPECT_EQ(t.answer, "ANO");
  ASSERT_EQ(t.envelope.size(), 22000u);
  ASSERT_GE(t.kept.maxima.size(), 2u);
  ASSERT_GE(t.kept.minima.size(), 1u);
  EXPECT_EQ(t.kept.maxima[0], 5441);
  EXPECT_EQ(t.kept.maxima[1], 14273);
  EXPECT_EQ(t.kept.minima[0], 10719);
}

TEST(Classifier, TwoBurstsAsFloatsGiveTheirOwnExactPositions) {
  const std::vector<float> x = ToFloat(yesno_test::TwoBursts());
  const ClassifierTrace t = Classifier::Trace(x);
  EXPECT_EQ(t.answer, "ANO");
  ASSERT_GE(t.kept.maxima.size(), 2u);
  ASSERT_GE(t.kept.minima.size(), 1u);
  EXPECT_EQ(t.kept.maxima[0], 5459);
  EXPECT_EQ(t.kept.maxima[1], 14273);
  EXPECT_EQ(t.kept.minima[0], 10701);
  EXPECT_EQ(Classifier::Classify(x), "ANO");
}

TEST(Classifier, TheTraceCarriesTheLevelsOfTheRules) {
  const ClassifierTrace t = Classifier::Trace(ToFloat(yesno_test::TwoBursts()));
  EXPECT_EQ(t.lo, *std::min_element(t.envelope.begin(), t.envelope.end()));
  EXPECT_EQ(t.hi, *std::max_element(t.envelope.begin(), t.envelope.end()));
  EXPECT_EQ(t.mergeThreshold, t.lo + (t.hi - t.lo) * 0.125);
  EXPECT_EQ(t.firstPeakLevel, t.lo + (t.hi - t.lo) * (1.0 / 3.0));
  EXPECT_EQ(t.halfLevel, t.lo + (t.hi - t.lo) * 0.5);
  // The kept extremes are a subset of all extremes.
  for (auto i : t.kept.maxima) {
    EXPECT_NE(std::find(t.extremes.maxima.begin(), t.extremes.maxima.end(), i), t.extremes.maxima.end());
  }
}

struct AnswerCase {
  const char* what;
  std::vector<double> signal;
  const char* answer;
};

TEST(Classifier, SyntheticAnswers) {
  const AnswerCase cases[] = {
      {"two bursts", yesno_test::TwoBursts(), "ANO"},
      {"two bursts at half the amplitude", yesno_test::TwoBursts(0.5), "ANO"},
      {"one long burst", yesno_test::OneBurst(), "NE"},
      {"silence", std::vector<double>(60000, 0.0), "NE"},
      {"one short burst", yesno_test::Bursts(60000, {{0.2, 0.3}}), "NE"},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(Classifier::Classify(ToFloat(c.signal)), c.answer) << c.what;
  }
}

TEST(Classifier, ScaleDoesNotMatter) {
  for (const auto& base : {yesno_test::TwoBursts(), yesno_test::OneBurst()}) {
    const ClassifierTrace reference = Classifier::Trace(ToFloat(base));
    for (double factor : {2.0, 0.5, 1000.0, 1e-3}) {
      std::vector<double> scaled = base;
      for (double& v : scaled) v *= factor;
      const ClassifierTrace t = Classifier::Trace(ToFloat(scaled));
      EXPECT_EQ(t.answer, reference.answer) << factor;
      if (factor == 2.0 || factor == 0.5) {
        // A power of two scales every rounding with it: the same positions.
        EXPECT_EQ(t.kept.maxima, reference.kept.maxima) << factor;
        EXPECT_EQ(t.kept.minima, reference.kept.minima) << factor;
      }
    }
  }
}

TEST(Classifier, SixteenBitSamples) {
  auto pcm = [](const std::vector<double>& x) {
    std::vector<std::int16_t> out;
    for (double v : x) out.push_back(static_cast<std::int16_t>(std::lround(v * 30000.0)));
    return out;
  };
  EXPECT_EQ(Classifier::Classify(pcm(yesno_test::TwoBursts())), "ANO");
  EXPECT_EQ(Classifier::Classify(pcm(yesno_test::OneBurst())), "NE");
  const std::vector<std::int16_t> extremes(30000, std::int16_t{-32768});
  EXPECT_EQ(Classifier::Classify(extremes), "NE");
}

// Up to 5000 samples the band signal is empty; from 5001 to 5029 the smoothing
// window has 0, 1 or 2 points and the envelope is flat or not a number. Noise
// would give plenty of extremes otherwise (see 5030 and later).
TEST(Classifier, LengthEdges) {
  const std::vector<double> noise = yesno_test::Noise(5200, 7);
  for (std::size_t length : {0, 1, 4999, 5000}) {
    const ClassifierTrace t = Classifier::Trace(ToFloat({noise.begin(), noise.begin() + length}));
    EXPECT_EQ(t.envelope, (std::vector<double>{0.0, 0.0})) << length;
    EXPECT_EQ(t.answer, "NE") << length;
  }
  for (std::size_t length = 5001; length <= 5029; ++length) {
    const ClassifierTrace t = Classifier::Trace(ToFloat({noise.begin(), noise.begin() + length}));
    EXPECT_TRUE(t.extremes.maxima.empty() && t.extremes.minima.empty()) << length;
    EXPECT_EQ(t.answer, "NE") << length;
    const std::size_t band = length - 5000;
    if (band < 10) {
      EXPECT_EQ(t.envelope, std::vector<double>(band + 2, 0.0)) << length;  // no weights at all
    } else {
      // One or two weights summing to zero or not a number: undefined throughout.
      EXPECT_TRUE(std::all_of(t.envelope.begin(), t.envelope.end(), [](double v) { return std::isnan(v); })) << length;
    }
  }
  for (std::size_t length : {5030, 5100, 5200}) {
    const ClassifierTrace t = Classifier::Trace(ToFloat({noise.begin(), noise.begin() + length}));
    const std::size_t band = length - 5000;
    EXPECT_EQ(t.envelope.size(), band + 2 * (band / 10 - 1)) << length;
    EXPECT_FALSE(t.extremes.maxima.empty()) << length;
  }
}

TEST(Classifier, SamplesFromIndex25000OnAreIgnored) {
  // A second burst that starts only at sample 25000 does not make a yes.
  std::vector<double> x = yesno_test::Bursts(60000, {{0.15, 0.27}});
  const std::vector<double> late = yesno_test::Bursts(60000, {{25000 / 44100.0, 0.8}});
  for (std::size_t i = 25000; i < x.size(); ++i) x[i] += late[i];
  EXPECT_EQ(Classifier::Classify(ToFloat(x)), "NE");

  // Anything after the first 25000 samples leaves the envelope untouched.
  const std::vector<double> two = yesno_test::TwoBursts();
  std::vector<double> noisyTail = two;
  const std::vector<double> noise = yesno_test::Noise(two.size(), 3);
  for (std::size_t i = 25000; i < noisyTail.size(); ++i) noisyTail[i] = noise[i];
  const std::vector<double> first25000(two.begin(), two.begin() + 25000);
  const std::vector<double> first30000(two.begin(), two.begin() + 30000);
  const ClassifierTrace reference = Classifier::Trace(ToFloat(first25000));
  EXPECT_EQ(Classifier::Trace(ToFloat(noisyTail)).envelope, reference.envelope);
  EXPECT_EQ(Classifier::Trace(ToFloat(first30000)).envelope, reference.envelope);
  EXPECT_EQ(Classifier::Classify(ToFloat(first30000)), Classifier::Classify(ToFloat(first25000)));
}

TEST(Classifier, CallsDoNotInfluenceEachOther) {
  const std::vector<float> two = ToFloat(yesno_test::TwoBursts());
  const ClassifierTrace first = Classifier::Trace(two);
  Classifier::Classify(ToFloat(yesno_test::OneBurst()));
  EXPECT_EQ(Classifier::Trace(two).envelope, first.envelope);
}

}  // namespace
