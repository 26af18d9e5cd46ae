// The classifier's steps one by one: range, window, padding, smoothing,
// extremes, wiggle merging and the decision rules.
#include "yesno/Classifier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using YesNoRecognizer::Classifier;
using YesNoRecognizer::Extremes;
using Indexes = std::vector<std::int32_t>;

// Expected entries are compared with exact equality, so a result that differs in the last bit of a
// double fails.
struct RangeCase {
  double start, stop, step;
  std::vector<double> expected;
};

// The entry count is (stop - start) / step rounded up, and nothing at all when that is zero or
// negative. From 3 down to 0 by -1 the quotient is 3, giving 3, 2, 1; from 1 up to 0 by 2 it is
// -0.5, giving an empty range.
TEST(CreateRange, EntriesUpToButNotIncludingStop) {
  const RangeCase cases[] = {
      {-4, 5, 2, {-4, -2, 0, 2, 4}},   // Hanning(5)
      {0, 1, 2, {0}},                  // Hanning(1)
      {-1, 2, 2, {-1, 1}},             // Hanning(2)
      {1, 0, 2, {}},                   // Hanning(0)
      {0, 1, 0.25, {0, 0.25, 0.5, 0.75}},
      {0, 1, 0.3, {0, 0.3, 0.6, 0.8999999999999999}},  // ceil(3.33) = 4; k x step, not a sum
      {5, 5, 1, {}},
      {3, 0, -1, {3, 2, 1}},
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(Classifier::CreateRange(c.start, c.stop, c.step), c.expected)
        << c.start << ", " << c.stop << ", " << c.step;
  }
  // A zero or not-a-number step leaves no usable entry count, so it must be refused rather than
  // give an empty range.
  EXPECT_THROW(Classifier::CreateRange(0, 1, 0), std::invalid_argument);
  EXPECT_THROW(Classifier::CreateRange(0, 1, std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

TEST(Hanning, SymmetricWithZeroEnds) {
  EXPECT_EQ(Classifier::Hanning(5), (std::vector<double>{0, 0.5, 1, 0.5, 0}));
  EXPECT_EQ(Classifier::Hanning(3), (std::vector<double>{0, 1, 0}));
  const std::vector<double> w = Classifier::Hanning(1001);
  ASSERT_EQ(w.size(), 1001u);
  EXPECT_EQ(w.front(), 0.0);
  EXPECT_EQ(w.back(), 0.0);
  // Index 500 is the exact middle of 1001 points, (1001 - 1) / 2, and has to reach 1 without
  // rounding error.
  EXPECT_EQ(w[500], 1.0);
  // Mirrored weights must be equal to the bit, not just close.
  for (std::size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], w[w.size() - 1 - i]) << i;
}

TEST(Hanning, DegenerateSizes) {
  EXPECT_TRUE(Classifier::Hanning(0).empty());
  EXPECT_TRUE(Classifier::Hanning(-3).empty());
  const std::vector<double> one = Classifier::Hanning(1);
  ASSERT_EQ(one.size(), 1u);
  // Not-a-number is unequal even to itself, so this needs isnan; an equality check would fail on
  // the right result.
  EXPECT_TRUE(std::isnan(one[0]));
  EXPECT_EQ(Classifier::Hanning(2), (std::vector<double>{0, 0}));  // sums to zero
}

TEST(ConvolveValid, NormalizesTheWeights) {
  // A unit impulse in the middle reads the normalized weights out (reversed;
  // the window is symmetric).
  const std::vector<double> s = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  // The weights 0, 0.5, 1, 0.5, 0 sum to 2, so each is halved. Nine samples under a window of five
  // leave 9 - 5 + 1 = 5 outputs.
  EXPECT_EQ(Classifier::ConvolveValid(Classifier::Hanning(5), s), (std::vector<double>{0, 0.25, 0.5, 0.25, 0}));
  // Entry i is the sum of s[i + j] x w[j]: not reversed like a true convolution.
  EXPECT_EQ(Classifier::ConvolveValid({1, 3}, std::vector<double>{4, 8, 0}), (std::vector<double>{7, 2}));
}

struct PadCase {
  std::vector<double> x;
  int window;
  std::vector<double> expected;
};

// Each side gains window - 1 mirrored samples, and the end sample itself is not doubled: window 3
// puts 3, 2 before 1 and 4, 3 after 5, so 5 samples become 9. Windows 0 and 1 add nothing.
TEST(PaddArrayToWindowSize, MirrorsWithoutRepeatingTheEnds) {
  const PadCase cases[] = {
      {{1, 2, 3, 4, 5}, 3, {3, 2, 1, 2, 3, 4, 5, 4, 3}},
      {{1, 2, 3, 4, 5}, 2, {2, 1, 2, 3, 4, 5, 4}},
      {{1, 2, 3, 4, 5}, 5, {5, 4, 3, 2, 1, 2, 3, 4, 5, 4, 3, 2, 1}},
      {{1, 2, 3}, 3, {3, 2, 1, 2, 3, 2, 1}},
      {{1, 2, 3, 4, 5}, 1, {1, 2, 3, 4, 5}},
      {{1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 5}},
      {{7}, 1, {7}},
      {{}, 0, {}},
  };
  for (const PadCase& c : cases) {
    EXPECT_EQ(Classifier::PaddArrayToWindowSize(c.x, c.window), c.expected)
        << c.x.size() << " samples, window " << c.window;
  }
  // A window may be as long as the signal but not longer: window 3 needs two mirrored samples
  // beyond the end one, and two samples offer only one.
  EXPECT_THROW(Classifier::PaddArrayToWindowSize(std::vector<double>{1, 2}, 3), std::invalid_argument);
}

// Padding adds 2 x (window - 1) samples and the valid convolution takes window - 1 away again: 200
// samples with window 101 give 300.
TEST(Smooth, LengthGrowsByWindowMinusOne) {
  const std::vector<double> x(200, 1.0);
  // Windows start at 3 because the weights of a two-point window sum to zero and cannot be
  // normalized. The even 20 has no single middle weight.
  for (int window : {3, 5, 20, 101}) {
    const std::vector<double> y = Classifier::Smooth(x, window);
    ASSERT_EQ(y.size(), x.size() + window - 1) << window;
    // A constant stays constant (the weights sum to one), up to rounding.
    for (double v : y) ASSERT_NEAR(v, 1.0, 1e-12) << window;
  }
}

struct ExtremeCase {
  std::vector<double> signal;
  Indexes maxima, minima;
};

// An extreme must differ strictly from both neighbours, so flat stretches yield none and the first
// and last samples cannot qualify. A not-a-number also rules out its neighbours: in the last case
// index 2 is below index 3 but is no valley.
TEST(FindExtremePoints, StrictPeaksAndValleys) {
  const ExtremeCase cases[] = {
      {{0.5, 1.0, 0.95, 0.98, 0.1, 0.9, 0.0}, {1, 3, 5}, {2, 4}},
      {{1.0, 0.2, 0.25, 0.22, 0.9, 0.0}, {2, 4}, {1, 3}},
      {{0.0, 1.0, 0.05, 0.06, 0.04, 0.07, 0.05, 0.9, 0.0}, {1, 3, 5, 7}, {2, 4, 6}},
      {{0, 1, 1, 0}, {}, {}},           // flat top
      {{1, 0, 0, 1}, {}, {}},           // flat bottom
      {{0, 1, 2, 3}, {}, {}},           // monotonic
      {{0, 1}, {}, {}},
      {{}, {}, {}},
      {{0, std::nan(""), 0, 1, 0}, {3}, {}},  // not-a-number never compares
  };
  for (const ExtremeCase& c : cases) {
    const Extremes e = Classifier::FindExtremePoints(c.signal);
    EXPECT_EQ(e.maxima, c.maxima) << c.signal.size() << " values";
    EXPECT_EQ(e.minima, c.minima) << c.signal.size() << " values";
  }
}

// The kept lists are what FilterMinMax leaves, and the answer is computed from those, not from all
// extremes.
struct MergeCase {
  const char* what;
  std::vector<double> signal;
  Indexes keptMaxima, keptMinima;
  const char* answer;
};

// FindExtremePoints, FilterMinMax and ClassifySignal in a row.
TEST(FilterMinMax, MergesWigglesOfThreeOnce) {
  const MergeCase cases[] = {
      {"wiggle starting with a peak keeps its first peak", {0.5, 1.0, 0.95, 0.98, 0.1, 0.9, 0.0}, {1, 5}, {4}, "ANO"},
      {"wiggle starting with a valley keeps the later, different valley",
       {1.0, 0.2, 0.25, 0.22, 0.9, 0.0},
       {4},
       {3},
       "NE"},
      {"wiggle starting with a valley keeps the first valley when both are equal",
       {1.0, 0.2, 0.25, 0.2, 0.9, 0.0},
       {4},
       {1},
       "NE"},
      {"an unmerged wiggle in the gap decides against ANO",
       {0.0, 1.0, 0.05, 0.06, 0.04, 0.07, 0.05, 0.9, 0.0},
       {1, 5, 7},
       {4, 6},
       "NE"},
      {"large steps merge nothing", {0.0, 1.0, 0.2, 0.8, 0.1, 0.9, 0.0}, {1, 3, 5}, {2, 4}, "ANO"},
  };
  for (const MergeCase& c : cases) {
    const Extremes all = Classifier::FindExtremePoints(c.signal);
    const Extremes kept = Classifier::FilterMinMax(c.signal, all.maxima, all.minima);
    EXPECT_EQ(kept.maxima, c.keptMaxima) << c.what;
    EXPECT_EQ(kept.minima, c.keptMinima) << c.what;
    EXPECT_EQ(Classifier::ClassifySignal(c.signal, kept.maxima, kept.minima), c.answer) << c.what;
  }
}

TEST(FilterMinMax, ThresholdIsOneEighthOfTheRangeAboveTheLowest) {
  // Range 2 to 3: the merge step is 2 + 0.125 = 2.125, not 0.125, so steps of
  // 0.5 merge here: 1, 2, 3 become 1.
  const std::vector<double> s = {2.0, 3.0, 2.5, 3.0, 2.2, 2.9, 2.0};
  const Extremes all = Classifier::FindExtremePoints(s);
  const Extremes kept = Classifier::FilterMinMax(s, all.maxima, all.minima);
  EXPECT_EQ(kept.maxima, (Indexes{1, 5}));
  // After the merge only 4 and 5 remain, too few for another wiggle, so both stay although their
  // step of 0.7 is below 2.125 too.
  EXPECT_EQ(kept.minima, (Indexes{4}));
}

TEST(FilterMinMax, DoesNotRelyOnAlternation) {
  // Two peaks in a row (as a flat stretch between extremes can leave them)
  // form a wiggle with the valley after them; the first peak stays.
  const std::vector<double> s = {0.0, 1.0, 0.5, 0.5, 0.95, 0.9, 0.92, 0.0};
  // The steps 1.0 to 0.95 and 0.95 to 0.9 are both 0.05, under the threshold of 0.125, so 4 and 5
  // go. The peak at 6 is left alone and stays.
  const Extremes kept = Classifier::FilterMinMax(s, Indexes{1, 4, 6}, Indexes{5});
  EXPECT_EQ(kept.maxima, (Indexes{1, 6}));
  EXPECT_EQ(kept.minima, (Indexes{}));
  EXPECT_TRUE(Classifier::FilterMinMax(std::vector<double>{}, {}, {}).maxima.empty());
}

struct RuleCase {
  const char* what;
  std::vector<double> signal;  // lo 0 and hi 1: the levels are exactly 1/3 and 1/2
  const char* answer;
};

// Peaks at 1 and 3, the valley at 2.
TEST(ClassifySignal, StrictAndInclusiveBoundaries) {
  const double third = 0.3333333333333333;
  const RuleCase cases[] = {
      {"valley at the half level is deep enough", {0, 1, 0.5, 0.6, 0}, "ANO"},
      {"valley just above half is not", {0, 1, std::nextafter(0.5, 1.0), 0.6, 0}, "NE"},
      {"second peak at the half level is high enough", {0, 1, 0.1, 0.5, 0}, "ANO"},
      {"second peak just below half is not", {0, 1, 0.1, std::nextafter(0.5, 0.0), 0}, "NE"},
      {"a first peak at one third is not above it", {0, third, 0, 1, 0}, "NE"},
      {"a first peak just above one third counts", {0, std::nextafter(third, 1.0), 0, 1, 0}, "ANO"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(Classifier::ClassifySignal(c.signal, Indexes{1, 3}, Indexes{2}), c.answer) << c.what;
  }
  // Without extremes there is no candidate peak, so the answer is the negative one and not an
  // error.
  EXPECT_EQ(Classifier::ClassifySignal(std::vector<double>{0, 0}, {}, {}), "NE");
}

TEST(CheckConditionsToRight, NeedsAValleyAndThenAPeakAfterTheCandidate) {
  const std::vector<double> s = {0.0, 1.0, 0.1, 0.9, 0.0};
  EXPECT_TRUE(Classifier::CheckConditionsToRight(s, 1, Indexes{1, 3}, Indexes{2}));
  EXPECT_FALSE(Classifier::CheckConditionsToRight(s, 3, Indexes{1, 3}, Indexes{2}));  // no valley after
  EXPECT_FALSE(Classifier::CheckConditionsToRight(s, 1, Indexes{1}, Indexes{2}));     // no peak after it
  EXPECT_FALSE(Classifier::CheckConditionsToRight(s, 1, Indexes{1, 3}, Indexes{}));
  // Index 9 lies beyond the five samples. It must throw rather than return false, even though no
  // peak follows it either.
  EXPECT_THROW(Classifier::CheckConditionsToRight(s, 1, Indexes{1, 3}, Indexes{9}), std::out_of_range);
}

}  // namespace
