// The envelope as one pipeline (the filter on the calling thread, the two
// smoothings in chunks on the threads, extremes and range found per chunk) has
// the bits of the plain steps for every thread count, chunk size, window and
// length, and Classify on any kernel and thread count answers as the trace does.
#include "yesno/ButterworthBandPass.hpp"
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

#include "exact.hpp"
#include "signals.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace YesNoRecognizer;
using yesno_test::SameBits;

// The plain steps: the whole filter, the magnitudes, two smoothings on padded
// copies with the plain loop, then the extremes and the range over all of it.
Envelope PlainSteps(const std::vector<double>& x, int windowLen) {
  std::vector<double> y = ButterworthBandPass::Instance().Filter(x);
  for (double& v : y) v = v < 0 ? -v : v;
  Envelope e;
  e.values = Classifier::Smooth(Classifier::Smooth(y, windowLen, ConvolutionKernel::Scalar, 1), windowLen,
                                ConvolutionKernel::Scalar, 1);
  e.extremes = Classifier::FindExtremePoints(e.values);
  bool seen = false;
  for (double v : e.values) {
    if (std::isnan(v)) continue;
    if (!seen) {
      e.lo = e.hi = v;
      seen = true;
    }
    if (v < e.lo) e.lo = v;
    if (v > e.hi) e.hi = v;
  }
  return e;
}

bool SameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Case {
  const char* what;
  std::vector<double> x;
  int window;
  std::vector<std::size_t> chunks;  // 0: the size chosen for the thread count
};

std::vector<Case> Cases() {
  const std::vector<double> two = yesno_test::TwoBursts();
  const std::vector<double> band(two.begin() + 5000, two.begin() + 25000);
  std::vector<double> withInfinity = yesno_test::Noise(700, 5, 1.0);
  withInfinity[350] = std::numeric_limits<double>::infinity();
  std::vector<double> withNaN = yesno_test::Noise(2000, 6, 1.0);
  withNaN[1500] = std::numeric_limits<double>::quiet_NaN();
  return {
      // Windows of odd and even sizes, signals exactly one window long and
      // shorter than one chunk, chunks of one output and of sizes that do not
      // divide the outputs. Noise under a short window gives more extremes in
      // a chunk than it keeps room for.
      {"noise, window 3, 3 samples", yesno_test::Noise(3, 1, 1.0), 3, {1, 2, 0}},
      {"noise, window 3", yesno_test::Noise(200, 2, 1.0), 3, {1, 5, 64, 0}},
      {"noise, window 3, 20000 samples", yesno_test::Noise(20000, 10, 1.0), 3, {4096, 0}},
      {"noise, window 4", yesno_test::Noise(333, 3, 1.0), 4, {7, 100, 0}},
      {"noise, window 101", yesno_test::Noise(700, 4, 0.5), 101, {1, 33, 1000, 0}},
      {"noise, window 503", yesno_test::Noise(5030, 7, 0.5), 503, {97, 1024, 0}},
      {"noise, window 1001, one window long", yesno_test::Noise(1001, 8, 0.5), 1001, {300, 0}},
      {"infinity in the samples", withInfinity, 51, {20, 0}},
      {"NaN in the samples", withNaN, 77, {64, 0}},
      {"two bursts, 20000 samples", band, 1001, {777, 0}},
  };
}

// The envelope, its extremes and its range bit for bit as expected.
void ExpectSameEnvelope(const Envelope& got, const Envelope& expected, const std::string& where) {
  std::string entry;
  EXPECT_TRUE(SameBits(got.values, expected.values, &entry)) << where << ": " << entry;
  EXPECT_EQ(got.extremes.maxima, expected.extremes.maxima) << where;
  EXPECT_EQ(got.extremes.minima, expected.extremes.minima) << where;
  EXPECT_TRUE(SameDouble(got.lo, expected.lo)) << where << ": " << got.lo << " vs " << expected.lo;
  EXPECT_TRUE(SameDouble(got.hi, expected.hi)) << where << ": " << got.hi << " vs " << expected.hi;
}

TEST(EnvelopePipeline, HasThePlainStepsBitsForEveryThreadCountChunkAndWindow) {
  const ConvolutionKernel kernel = SelectedConvolutionKernel();
  for (const Case& c : Cases()) {
    const Envelope expected = PlainSteps(c.x, c.window);
    for (unsigned threads : {1u, 2u, 3u, kMaxConvolutionThreads}) {
      for (std::size_t chunk : c.chunks) {
        const Envelope got = Classifier::BandEnvelope(c.x, c.window, kernel, threads, chunk);
        const std::string where =
            std::string(c.what) + ", " + std::to_string(threads) + " threads, chunk " + std::to_string(chunk);
        ExpectSameEnvelope(got, expected, where);
      }
    }
  }
}

// With no patience at all, every thread that waits for a chunk computes it as
// well: chunks are computed twice or more, and each is still published once
// with the same bits.
TEST(EnvelopePipeline, ChunksComputedTwiceArePublishedOnceWithTheSameBits) {
  for (const Case& c : Cases()) {
    const Envelope expected = PlainSteps(c.x, c.window);
    for (unsigned threads : {2u, kMaxConvolutionThreads}) {
      const std::size_t chunk = c.chunks.front();
      const Envelope got = Classifier::BandEnvelope(c.x, c.window, SelectedConvolutionKernel(), threads, chunk,
                                                    std::chrono::nanoseconds(0));
      const std::string where = std::string(c.what) + ", " + std::to_string(threads) + " threads";
      ExpectSameEnvelope(got, expected, where);
    }
  }
}

// On a crew kept from call to call, whose memory holds what the last call (of
// another length or window) left there, whose helpers spin between calls or
// sleep (no linger) and are woken by each call: every call has the plain bits,
// with the default pieces, the case's own chunks, and chunks computed twice.
TEST(EnvelopePipeline, OnAKeptCrewEveryCallHasThePlainStepsBits) {
  const std::vector<Case> cases = Cases();
  std::vector<Envelope> expected;
  for (const Case& c : cases) expected.push_back(PlainSteps(c.x, c.window));
  for (unsigned size : {1u, 2u, 3u, kMaxConvolutionThreads}) {
    for (const std::chrono::nanoseconds linger : {ConvolutionCrew::kDefaultLinger, std::chrono::nanoseconds(0)}) {
      ConvolutionCrew crew(size, linger);
      for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const Case& c = cases[round == 0 ? i : cases.size() - 1 - i];  // growing, then shrinking
          const Envelope& want = expected[round == 0 ? i : cases.size() - 1 - i];
          for (const std::size_t chunk : {std::size_t{0}, c.chunks.front()}) {
            for (const auto patience : {std::chrono::nanoseconds(-1), std::chrono::nanoseconds(0)}) {
              const Envelope got =
                  Classifier::BandEnvelope(c.x, c.window, crew, SelectedConvolutionKernel(), chunk, patience);
              const std::string where = std::string(c.what) + ", crew of " + std::to_string(size) + ", linger " +
                                        std::to_string(linger.count()) + " ns, chunk " + std::to_string(chunk) +
                                        ", patience " + std::to_string(patience.count());
              ExpectSameEnvelope(got, want, where);
            }
          }
        }
      }
    }
  }
}

// Noise under a 3-point window has dozens of extremes in every chunk of 1024
// (more than a chunk keeps a list of), the two bursts only a few in all, so
// that both the chunks' own lists and the look again at a crowded chunk are
// exercised.
TEST(EnvelopePipeline, CasesCoverCrowdedAndSparseExtremes) {
  const std::vector<Case> cases = Cases();
  const Envelope crowded = PlainSteps(cases[2].x, cases[2].window);
  EXPECT_GT(crowded.extremes.maxima.size() + crowded.extremes.minima.size(), 40u * 20000 / 1024);
  const Envelope bursts = PlainSteps(cases.back().x, cases.back().window);
  EXPECT_GE(bursts.extremes.maxima.size(), 2u);
  EXPECT_LT(bursts.extremes.maxima.size(), 10u);
}

// Windows of fewer than 3 points take the plain steps.
TEST(EnvelopePipeline, ShortWindowsGiveThePlainSteps) {
  const std::vector<double> x = yesno_test::Noise(29, 9, 1.0);
  for (int window : {0, 1, 2}) {
    const Envelope expected = PlainSteps(x, window);
    const Envelope got = Classifier::BandEnvelope(x, window, SelectedConvolutionKernel(), 4);
    std::string entry;
    EXPECT_TRUE(SameBits(got.values, expected.values, &entry)) << window << ": " << entry;
    EXPECT_TRUE(got.extremes.maxima.empty() && got.extremes.minima.empty()) << window;
  }
}

// Classify keeps the envelope in memory of its own; its answer is the trace's.
TEST(EnvelopePipeline, ClassifyOnEveryKernelAndThreadCountAnswersAsTheTrace) {
  struct Input {
    const char* what;
    std::vector<float> samples;
  };
  const std::vector<Input> inputs = {
      {"two bursts", yesno_test::ToFloat(yesno_test::TwoBursts())},
      {"two bursts at half the amplitude", yesno_test::ToFloat(yesno_test::TwoBursts(0.5))},
      {"one burst", yesno_test::ToFloat(yesno_test::OneBurst())},
      {"noise", yesno_test::ToFloat(yesno_test::Noise(25000, 11, 0.3))},
      {"short noise", yesno_test::ToFloat(yesno_test::Noise(5600, 12, 0.3))},
  };
  for (const Input& in : inputs) {
    const std::string_view expected = Classifier::Trace(in.samples, ConvolutionKernel::Scalar, 1).answer;
    for (auto k : AvailableConvolutionKernels()) {
      for (unsigned threads = 1; threads <= kMaxConvolutionThreads; ++threads) {
        EXPECT_EQ(Classifier::Classify(in.samples, k, threads), expected)
            << in.what << ", " << KernelName(k) << ", " << threads << " threads";
      }
    }
  }
  EXPECT_EQ(Classifier::Classify(inputs[0].samples), "ANO");
  EXPECT_EQ(Classifier::Classify(inputs[2].samples), "NE");

  // On a crew kept from call to call, call after call and for every crew size,
  // its helpers spinning between calls or asleep.
  for (unsigned size : {1u, 2u, kMaxConvolutionThreads}) {
    ConvolutionCrew crew(size, size == 2 ? std::chrono::nanoseconds(0) : ConvolutionCrew::kDefaultLinger);
    for (int round = 0; round < 2; ++round) {
      for (const Input& in : inputs) {
        EXPECT_EQ(Classifier::Classify(in.samples, crew),
                  Classifier::Trace(in.samples, ConvolutionKernel::Scalar, 1).answer)
            << in.what << ", crew of " << size << ", round " << round;
      }
    }
  }
}

}  // namespace
