// The 500-750 Hz band filter: impulse response, state reset, gains, stability.
#include "yesno/ButterworthBandPass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace {

using YesNoRecognizer::ButterworthBandPass;

std::vector<double> Impulse(std::size_t length) {
  std::vector<double> x(length, 0.0);
  if (length > 0) x[0] = 1.0;
  return x;
}

TEST(ButterworthBandPass, EmptyInputGivesEmptyOutput) {
  EXPECT_TRUE(ButterworthBandPass::Instance().Filter({}).empty());
}

TEST(ButterworthBandPass, ImpulseResponseStartsWithB0ThenMinusA1TimesB0) {
  const auto& table = ButterworthBandPass::_b_a;
  const std::vector<double> y = ButterworthBandPass::Instance().Filter(Impulse(3));
  ASSERT_EQ(y.size(), 3u);
  EXPECT_EQ(y[0], 1.6922123500743168e-09);
  EXPECT_EQ(y[1], 1.6663441196087062e-08);
  EXPECT_EQ(y[1], -table[12] * table[0]);  // b1 is 0, so only the feedback of y0
}

TEST(ButterworthBandPass, EveryCallStartsFromAZeroState) {
  auto& f = ButterworthBandPass::Instance();
  std::vector<double> x(3000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.09 * static_cast<double>(i));
  const std::vector<double> first = f.Filter(x);
  // Something else in between leaves the buffers and the ring position elsewhere.
  f.Filter(std::vector<double>(17, 0.75));
  const std::vector<double> second = f.Filter(x);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "at " << i;
  // Reset() also clears what a call left behind; Filter resets on its own anyway.
  f.Reset();
  EXPECT_EQ(f.Filter(x), first);
}

// The filter one sample at a time, as the direct form is defined: a ring of the
// last 11 inputs and outputs read in increasing ring position, all b products
// first, then all a products.
std::vector<double> RingReference(const std::vector<double>& in) {
  const auto& t = ButterworthBandPass::_b_a;
  double b[22], a[22], x[11] = {}, y[11] = {};
  for (int i = 0; i < 11; ++i) {
    b[i] = b[i + 11] = t[i];
    a[i] = a[i + 11] = t[11 + i];
  }
  int offset = 0;
  std::vector<double> out;
  for (double sample : in) {
    offset = (offset != 0 ? offset : 11) - 1;
    x[offset] = sample;
    y[offset] = 0.0;
    double acc = 0.0;
    for (int k = 0; k < 11; ++k) acc += x[k] * b[11 - offset + k];
    for (int k = 0; k < 11; ++k) acc -= y[k] * a[11 - offset + k];
    y[offset] = acc;
    out.push_back(acc);
  }
  return out;
}

TEST(ButterworthBandPass, MatchesTheSampleBySampleDirectFormBitForBit) {
  auto& f = ButterworthBandPass::Instance();
  std::vector<double> noise(20000);
  std::uint64_t state = 12345;
  for (double& v : noise) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  }
  // Lengths around whole rounds of the ring (11 samples).
  for (std::size_t length : {0, 1, 10, 11, 12, 21, 22, 23, 1000, 19999, 20000}) {
    const std::vector<double> in(noise.begin(), noise.begin() + length);
    const std::vector<double> expected = RingReference(in);
    const std::vector<double> got = f.Filter(in);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(expected[i]))
          << "length " << length << ", sample " << i << ": " << got[i] << " vs " << expected[i];
    }
  }
}

// Finite samples take a shorter way (terms that cannot change a sum are left
// out); an infinite or NaN sample would turn such a term into a NaN, so inputs
// with one take the full sums. Float and 16-bit samples are filtered as their
// double values. All of these give the direct form's bits.
TEST(ButterworthBandPass, NonFiniteSamplesAndOtherSampleTypesGiveTheDirectFormsBits) {
  auto& f = ButterworthBandPass::Instance();
  auto same = [](const std::vector<double>& got, const std::vector<double>& expected) {
    return got.size() == expected.size() && std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)) == 0;
  };
  std::vector<double> base(3000);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = std::sin(0.07 * static_cast<double>(i)) * 0.4;
  struct Spoiler {
    std::size_t at;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Spoiler s :
       {Spoiler{0, inf}, Spoiler{5, -inf}, Spoiler{11, inf}, Spoiler{2999, std::numeric_limits<double>::quiet_NaN()},
        Spoiler{1500, std::numeric_limits<double>::quiet_NaN()}}) {
    std::vector<double> in = base;
    in[s.at] = s.value;
    EXPECT_TRUE(same(f.Filter(in), RingReference(in))) << s.value << " at " << s.at;
  }
  // Exact zeros in the samples are finite: they keep the shorter way.
  std::vector<double> zeros = base;
  std::fill(zeros.begin() + 100, zeros.begin() + 400, 0.0);
  std::fill(zeros.begin() + 500, zeros.begin() + 520, -0.0);
  EXPECT_TRUE(same(f.Filter(zeros), RingReference(zeros)));

  std::vector<float> floats;
  std::vector<std::int16_t> pcm;
  for (double v : base) {
    floats.push_back(static_cast<float>(v));
    pcm.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));
  }
  floats[700] = std::numeric_limits<float>::infinity();
  const std::vector<double> floatsAsDoubles(floats.begin(), floats.end());
  const std::vector<double> pcmAsDoubles(pcm.begin(), pcm.end());
  std::vector<double> out(base.size());
  f.FilterInto(std::span<const float>(floats), out, 100, {});
  EXPECT_TRUE(same(out, RingReference(floatsAsDoubles)));
  floats[700] = 0.25f;
  f.FilterInto(std::span<const float>(floats), out, 100, {});
  EXPECT_TRUE(same(out, RingReference(std::vector<double>(floats.begin(), floats.end()))));
  f.FilterInto(std::span<const std::int16_t>(pcm), out, 100, {});
  EXPECT_TRUE(same(out, RingReference(pcmAsDoubles)));
}

// The magnitudes written by the filter itself have the bits of a pass of
// v < 0 ? -v : v over its plain output, for every sample
// type, finite or not (a NaN keeps its sign), in any block size, and the
// blocks are reported the same.
TEST(ButterworthBandPass, MagnitudesHaveThePlainOutputsMagnitudeBits) {
  auto& f = ButterworthBandPass::Instance();
  std::vector<double> base(2500);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = std::sin(0.05 * static_cast<double>(i)) * 0.6;
  std::vector<double> withInfinity = base;
  withInfinity[900] = -std::numeric_limits<double>::infinity();
  std::vector<double> withNaN = base;
  withNaN[1200] = -std::numeric_limits<double>::quiet_NaN();
  std::vector<double> short7(base.begin(), base.begin() + 7);  // no whole round of the ring
  std::vector<float> floats(base.begin(), base.end());
  std::vector<std::int16_t> pcm;
  for (double v : base) pcm.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));

  auto magnitudes = [](std::vector<double> y) {
    for (double& v : y) v = v < 0 ? -v : v;
    return y;
  };
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  for (const std::vector<double>* in : {&base, &withInfinity, &withNaN, &short7}) {
    const std::vector<double> expected = magnitudes(f.Filter(*in));
    for (const std::size_t block : {std::size_t{11}, std::size_t{500}, in->size()}) {
      std::vector<double> out(in->size());
      std::vector<std::size_t> signedCounts, counts;
      std::vector<double> plain(in->size());
      f.FilterInto(*in, plain, block, [&](std::size_t c) { signedCounts.push_back(c); });
      f.FilterMagnitudesInto(*in, out, block, [&](std::size_t c) { counts.push_back(c); });
      EXPECT_TRUE(same(out, expected)) << in->size() << " samples, block " << block;
      EXPECT_EQ(counts, signedCounts) << block;
    }
  }
  std::vector<double> fromFloats(floats.size());
  f.FilterMagnitudesInto(std::span<const float>(floats), fromFloats, 100, {});
  EXPECT_TRUE(same(fromFloats, magnitudes(f.Filter(std::vector<double>(floats.begin(), floats.end())))));
  std::vector<double> fromPcm(pcm.size());
  f.FilterMagnitudesInto(std::span<const std::int16_t>(pcm), fromPcm, 100, {});
  EXPECT_TRUE(same(fromPcm, magnitudes(f.Filter(std::vector<double>(pcm.begin(), pcm.end())))));
}

TEST(ButterworthBandPass, IsTheSingleInstance) {
  EXPECT_EQ(&ButterworthBandPass::Instance(), &ButterworthBandPass::Instance());
}

struct GainCase {
  double hz;
  double low;   // the steady-state amplitude lies in [low, high]
  double high;
};

class ButterworthGain : public ::testing::TestWithParam<GainCase> {};

// A unit sine for 1.5 s; the amplitude is the largest magnitude of the last
// 0.5 s, when the transient has long decayed.
TEST_P(ButterworthGain, SteadyStateAmplitude) {
  const GainCase c = GetParam();
  const std::size_t n = 66150;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = std::sin(2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / 44100.0);
  }
  const std::vector<double> y = ButterworthBandPass::Instance().Filter(x);
  double amplitude = 0.0;
  for (std::size_t i = n - 22050; i < n; ++i) amplitude = std::max(amplitude, std::abs(y[i]));
  EXPECT_GE(amplitude, c.low) << c.hz << " Hz";
  EXPECT_LE(amplitude, c.high) << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(PassbandAndStopband, ButterworthGain,
                         ::testing::Values(GainCase{620, 1.02, 1.04}, GainCase{500, 0.80, 0.82},
                                           GainCase{750, 0.70, 0.72}, GainCase{1000, 0.005, 0.015},
                                           GainCase{100, 0.0, 1e-5}),
                         [](const ::testing::TestParamInfo<GainCase>& info) {
                           return std::to_string(static_cast<int>(info.param.hz)) + "Hz";
                         });

TEST(ButterworthBandPass, ImpulseResponseDecaysWithinOneSecond) {
  const std::vector<double> y = ButterworthBandPass::Instance().Filter(Impulse(44100));
  double early = 0.0;
  for (std::size_t i = 0; i < 2000; ++i) early = std::max(early, std::abs(y[i]));
  EXPECT_GT(early, 1e-4);  // it does ring at first
  double late = 0.0;
  for (std::size_t i = 44000; i < y.size(); ++i) late = std::max(late, std::abs(y[i]));
  EXPECT_LT(late, 1e-60);
}

}  // namespace
