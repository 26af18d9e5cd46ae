// Splitting a convolution's outputs over threads changes nothing in the result:
// every kernel with 1, 2, 3 or 4 threads gives the plain loop's bits, and so
// does the whole classification.
#include "yesno/ButterworthBandPass.hpp"
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

#include "exact.hpp"
#include "signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace YesNoRecognizer;
using yesno_test::SameBits;

TEST(ConvolutionThreads, HowManyThreadsAConvolutionUses) {
  EXPECT_GE(DefaultConvolutionThreads(), 1u);
  EXPECT_LE(DefaultConvolutionThreads(), kMaxConvolutionThreads);
  // The classifier's convolutions (22000 outputs, 1001 weights) take as many as asked.
  for (unsigned t = 1; t <= kMaxConvolutionThreads; ++t) EXPECT_EQ(ConvolutionWorkers(t, 22000, 1001), t);
  EXPECT_EQ(ConvolutionWorkers(0, 22000, 1001), 1u);
  // Small work stays on the caller's thread; a share is at least about a million multiply-adds.
  EXPECT_EQ(ConvolutionWorkers(4, 1000, 1001), 1u);
  EXPECT_EQ(ConvolutionWorkers(4, 22000, 5), 1u);
  EXPECT_EQ(ConvolutionWorkers(4, 2100, 1001), 2u);
  EXPECT_EQ(ConvolutionWorkers(4, 0, 1001), 1u);
  EXPECT_EQ(ConvolutionWorkers(4, 3, 1u << 22), 3u);  // never more threads than outputs
}

// Output counts that split into shares of unequal sizes, each with its own
// remainders of blocks, tiles and lanes, and shares that hold fewer outputs
// than one tile of blocks.
TEST(ConvolutionThreads, EveryKernelAndThreadCountGivesThePlainLoopsBits) {
  struct Size {
    std::size_t window;
    std::size_t outputs;
  };
  const Size sizes[] = {{1001, 4200}, {1001, 4203}, {1001, 22000}, {777, 5399}, {std::size_t{1} << 20, 5}};
  unsigned seed = 100;
  for (const Size& size : sizes) {
    const std::vector<double> w = yesno_test::Noise(size.window, seed++, 1.0);
    std::vector<double> s = yesno_test::Noise(size.outputs + size.window - 1, seed++, 1.0);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] *= std::ldexp(1.0, static_cast<int>(i % 40) - 20);
    const std::vector<double> expected = yesno_test::Reference(w, s);
    for (unsigned threads = 1; threads <= 4; ++threads) {
      // The sizes are chosen so that every count really runs that many threads.
      ASSERT_EQ(ConvolutionWorkers(threads, size.outputs, size.window), threads)
          << size.outputs << " outputs, window " << size.window;
      for (auto k : AvailableConvolutionKernels()) {
        std::string where;
        EXPECT_TRUE(SameBits(ConvolveValidWith(k, w, s, threads), expected, &where))
            << KernelName(k) << ", " << threads << " threads, window " << size.window << ", " << size.outputs
            << " outputs: " << where;
      }
    }
  }
}

// The envelope, its kept extremes and the answer, for both sample types.
TEST(ConvolutionThreads, ClassificationIsTheSameForEveryKernelAndThreadCount) {
  const std::vector<double> two = yesno_test::TwoBursts();
  const std::vector<float> twoAsFloat = yesno_test::ToFloat(two);
  const ClassifierTrace doubles = Classifier::Trace(std::span<const double>(two), ConvolutionKernel::Scalar, 1);
  const ClassifierTrace floats = Classifier::Trace(twoAsFloat, ConvolutionKernel::Scalar, 1);
  ASSERT_GE(doubles.kept.maxima.size(), 2u);
  EXPECT_EQ(doubles.kept.maxima[0], 5441);
  EXPECT_EQ(doubles.kept.maxima[1], 14273);
  EXPECT_EQ(doubles.kept.minima.at(0), 10719);
  ASSERT_GE(floats.kept.maxima.size(), 2u);
  EXPECT_EQ(floats.kept.maxima[0], 5459);
  EXPECT_EQ(floats.kept.maxima[1], 14273);
  EXPECT_EQ(floats.kept.minima.at(0), 10701);
  for (auto k : AvailableConvolutionKernels()) {
    for (unsigned threads = 1; threads <= kMaxConvolutionThreads; ++threads) {
      for (const ClassifierTrace* reference : {&doubles, &floats}) {
        const ClassifierTrace t = reference == &doubles ? Classifier::Trace(std::span<const double>(two), k, threads)
                                                        : Classifier::Trace(twoAsFloat, k, threads);
        const char* type = reference == &doubles ? "doubles" : "floats";
        std::string where;
        EXPECT_TRUE(SameBits(t.envelope, reference->envelope, &where))
            << KernelName(k) << ", " << threads << " threads, " << type << ": " << where;
        EXPECT_EQ(t.kept.maxima, reference->kept.maxima) << KernelName(k) << ", " << threads;
        EXPECT_EQ(t.kept.minima, reference->kept.minima) << KernelName(k) << ", " << threads;
        EXPECT_EQ(t.answer, "ANO") << KernelName(k) << ", " << threads;
      }
    }
  }
}

// With threads, the filter, the two smoothings and the padding run as one
// pipeline of chunks; at the window's edge cases (a band signal exactly one
// window long, shorter than a chunk, not a whole number of chunks) its envelope
// has the plain loop's bits.
TEST(ConvolutionThreads, PipelinedEnvelopeHasThePlainBitsForEveryLength) {
  for (const std::size_t length : {std::size_t{6001}, std::size_t{6500}, std::size_t{9096}, std::size_t{25000}}) {
    const std::vector<double> noise = yesno_test::Noise(length, static_cast<unsigned>(length), 0.5);
    const ClassifierTrace reference = Classifier::Trace(std::span<const double>(noise), ConvolutionKernel::Scalar, 1);
    for (auto k : AvailableConvolutionKernels()) {
      for (unsigned threads : {2u, 4u, kMaxConvolutionThreads}) {
        const ClassifierTrace t = Classifier::Trace(std::span<const double>(noise), k, threads);
        std::string where;
        EXPECT_TRUE(SameBits(t.envelope, reference.envelope, &where))
            << length << " samples, " << KernelName(k) << ", " << threads << " threads: " << where;
        EXPECT_EQ(t.answer, reference.answer);
      }
    }
  }
}

TEST(ConvolutionThreads, FilterInBlocksAndConvolutionInPiecesGiveTheWholeCallsBits) {
  const std::vector<double> x = yesno_test::Noise(5000, 7, 1.0);
  const std::vector<double> whole = ButterworthBandPass::Instance().Filter(x);
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{11}, std::size_t{100}, std::size_t{1100}, std::size_t{99999}}) {
    std::vector<double> out(x.size());
    std::vector<std::size_t> counts;
    ButterworthBandPass::Instance().FilterInto(x, out, block, [&](std::size_t n) { counts.push_back(n); });
    std::string where;
    EXPECT_TRUE(SameBits(out, whole, &where)) << block << ": " << where;
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), x.size());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  }
  const std::vector<double> w = Classifier::Hanning(101);
  for (auto k : AvailableConvolutionKernels()) {
    const std::vector<double> all = ConvolveValidWith(k, w, x, 1u);
    std::vector<double> pieces(all.size());
    ConvolutionScratch scratch;
    scratch.Reserve(k, w.size(), 1000);
    for (std::size_t a = 0; a < all.size(); a += 1000) {
      const std::size_t b = std::min(a + 1000, all.size());
      ConvolveValidInto(k, w, std::span<const double>(x).subspan(a, b - a + w.size() - 1),
                        std::span<double>(pieces).subspan(a, b - a), scratch);
    }
    std::string where;
    EXPECT_TRUE(SameBits(pieces, all, &where)) << KernelName(k) << ": " << where;
    std::vector<double> one(1);
    EXPECT_THROW(ConvolveValidInto(k, w, std::span<const double>(x).subspan(0, 50), one, scratch),
                 std::invalid_argument);
  }
}

// Shares go to whichever thread takes them first: share 0 always to the caller,
// every share exactly once, for every crew size and share count, round after
// round, whether the helpers spin between rounds or sleep (no linger); a share
// left untaken by slow helpers falls to the caller.
TEST(ConvolutionThreads, EveryShareRunsOnceAndShareZeroOnTheCaller) {
  for (const std::chrono::nanoseconds linger : {ConvolutionCrew::kDefaultLinger, std::chrono::nanoseconds(0)}) {
    for (unsigned size = 1; size <= kMaxConvolutionThreads; ++size) {
      ConvolutionCrew crew(size, linger);
      ASSERT_EQ(crew.size(), size);
      for (int round = 0; round < 20; ++round) {
        if (round % 3 == 1) crew.Wake();
        for (unsigned shares = 1; shares <= size; ++shares) {
          std::vector<std::atomic<int>> runs(shares);
          std::vector<std::thread::id> by(shares);
          crew.Run(shares, [&](unsigned k) {
            runs[k].fetch_add(1);
            by[k] = std::this_thread::get_id();
          });
          for (unsigned k = 0; k < shares; ++k) ASSERT_EQ(runs[k].load(), 1) << size << " " << shares << " " << k;
          ASSERT_EQ(by[0], std::this_thread::get_id());
        }
      }
    }
  }
  // After a last round the helpers are gone: no round may follow.
  for (unsigned size : {1u, 3u}) {
    ConvolutionCrew once(size);
    std::atomic<int> runs{0};
    once.Run(
        size, [&](unsigned) { runs.fetch_add(1); }, true);
    EXPECT_EQ(runs.load(), static_cast<int>(size));
    EXPECT_THROW(once.Run(1, [](unsigned) {}), std::logic_error);
  }
  // Asking for more shares than the crew has runs as many as it has.
  ConvolutionCrew two(2);
  std::atomic<int> count{0};
  two.Run(5, [&](unsigned) { count.fetch_add(1); });
  EXPECT_EQ(count.load(), 2);
}

// Helpers that have gone to sleep are woken by the next round (or ahead of it):
// share 0 holds the caller until every other share has run, which only the
// helpers can do, round after round, so a wake-up that gets lost hangs here.
TEST(ConvolutionThreads, SleepingHelpersAreWokenForEveryRound) {
  for (const std::chrono::nanoseconds linger : {std::chrono::nanoseconds(0), ConvolutionCrew::kDefaultLinger}) {
    for (unsigned size : {2u, 3u, kMaxConvolutionThreads}) {
      ConvolutionCrew crew(size, linger);
      for (int round = 0; round < 50; ++round) {
        if (round % 2 == 1) crew.Wake(std::chrono::microseconds(round % 4 == 1 ? 0 : 500));
        std::atomic<unsigned> others{0};
        std::vector<std::thread::id> by(size);
        crew.Run(size, [&](unsigned k) {
          by[k] = std::this_thread::get_id();
          if (k == 0) {
            while (others.load() < size - 1) std::this_thread::yield();
          } else {
            others.fetch_add(1);
          }
        });
        for (unsigned k = 1; k < size; ++k) ASSERT_NE(by[k], std::this_thread::get_id()) << size << " " << k;
      }
    }
  }
}

// A common queue worked by every share: each item is done exactly once, and the
// crew serves plain rounds after it as before.
TEST(ConvolutionThreads, SharesWorkingACommonQueueDoEveryItemOnce) {
  ConvolutionCrew crew(4);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::atomic<int>> items(64);
    std::atomic<std::size_t> next{0};
    const std::function<void(unsigned)> share = [&](unsigned) {
      for (std::size_t t = next.fetch_add(1); t < items.size(); t = next.fetch_add(1)) items[t].fetch_add(1);
    };
    crew.Run(crew.size(), share);
    for (std::size_t t = 0; t < items.size(); ++t) ASSERT_EQ(items[t].load(), 1) << round << " " << t;
    // A plain round after it still waits for every share.
    std::vector<int> shares(crew.size(), 0);
    crew.Run(crew.size(), [&](unsigned k) { shares[k] = 1; });
    for (int v : shares) ASSERT_EQ(v, 1) << round;
  }
}

}  // namespace
