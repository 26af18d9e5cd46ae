// Splitting a convolution's outputs over threads changes nothing in the result:
// every kernel with 1, 2, 3 or 4 threads gives the plain loop's bits, and so
// does the whole classification.
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

#include "exact.hpp"
#include "signals.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
            << KernelName(k) << ", " << threads << " threads, window " << size.window << ", "
            << size.outputs << " outputs: " << where;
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
    for (unsigned threads = 1; threads <= 4; ++threads) {
      for (const ClassifierTrace* reference : {&doubles, &floats}) {
        const ClassifierTrace t = reference == &doubles
                                      ? Classifier::Trace(std::span<const double>(two), k, threads)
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

}  // namespace
