// Every convolution kernel gives the bits of the plain loop, summed in
// increasing j with separately rounded products and sums.
#include "yesno/Convolution.hpp"
#include "yesno/Classifier.hpp"

#include "exact.hpp"
#include "signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace YesNoRecognizer;

using yesno_test::Reference;
using yesno_test::SameBits;

TEST(ConvolutionKernels, PlainLoopAndBaselineVectorsAreAlwaysAvailable) {
  const auto kernels = AvailableConvolutionKernels();
  ASSERT_GE(kernels.size(), 2u);
  EXPECT_EQ(kernels.front(), ConvolutionKernel::Scalar);
  EXPECT_EQ(SelectedConvolutionKernel(), kernels.back());
}

TEST(ConvolutionKernels, UnsupportedKernelIsRefused) {
  const auto kernels = AvailableConvolutionKernels();
  for (auto k : {ConvolutionKernel::Avx2, ConvolutionKernel::Avx512}) {
    if (std::find(kernels.begin(), kernels.end(), k) != kernels.end()) continue;
    EXPECT_THROW(ConvolveValidWith(k, std::vector<double>{1.0}, std::vector<double>{1.0}), std::invalid_argument);
  }
}

// Every output count from 0 to 200 for short windows: the lanes of a vector
// (2, 4, 8), the blocks of the interleaved layout and the tiles of 6 or 12
// positions in a block all leave remainders of every size, and the shortest
// inputs go through consecutive-output vectors instead. Long windows at a few
// counts besides, where the window of rows slides over many weights and the
// weights do not fill the last round of a tile.
TEST(ConvolutionKernels, MatchThePlainLoopBitForBit) {
  struct Size {
    std::size_t window;
    std::size_t outputs;
  };
  std::vector<Size> sizes;
  for (std::size_t m : {1, 2, 5, 7, 13}) {
    for (std::size_t n = 0; n <= 200; ++n) sizes.push_back({m, n});
  }
  for (std::size_t m : {64, 1001}) {
    for (std::size_t n : {1, 23, 24, 25, 95, 96, 97, 191, 192, 193, 1000, 1001}) sizes.push_back({m, n});
  }
  unsigned seed = 1;
  for (const Size& size : sizes) {
    const std::vector<double> w = yesno_test::Noise(size.window, seed++, 1.0);
    // Magnitudes spread over many orders so that every rounding counts.
    std::vector<double> s = yesno_test::Noise(size.outputs + size.window - 1, seed++, 1.0);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] *= std::ldexp(1.0, static_cast<int>(i % 40) - 20);
    const std::vector<double> expected = Reference(w, s);
    for (auto k : AvailableConvolutionKernels()) {
      std::string where;
      EXPECT_TRUE(SameBits(ConvolveValidWith(k, w, s), expected, &where))
          << KernelName(k) << ", window " << size.window << ", " << size.outputs << " outputs: " << where;
    }
  }
}

TEST(ConvolutionKernels, ShorterSignalThanWindowGivesNothing) {
  for (auto k : AvailableConvolutionKernels()) {
    EXPECT_TRUE(ConvolveValidWith(k, std::vector<double>(5, 0.2), std::vector<double>(4, 1.0)).empty())
        << KernelName(k);
    // No weights: one empty sum more than there are samples.
    EXPECT_EQ(ConvolveValidWith(k, {}, std::vector<double>(3, 1.0)), std::vector<double>(4, 0.0)) << KernelName(k);
  }
}

// a x b = 1 - 2^-54 exactly, which rounds to 1 on its own. Rounded separately,
// -1 + a x b is 0; fused into one multiply-add it would be -2^-54.
TEST(ConvolutionKernels, NeverFuseAMultiplyAndAnAdd) {
  const double a = 1.0 + std::ldexp(1.0, -27);
  const double b = 1.0 - std::ldexp(1.0, -27);
  ASSERT_EQ(std::fma(a, b, -1.0), -std::ldexp(1.0, -54));  // the fused result differs
  const std::vector<double> w = {1.0, a};
  std::vector<double> s;
  for (int i = 0; i < 600; ++i) {
    s.push_back(-1.0);
    s.push_back(b);
  }
  for (auto k : AvailableConvolutionKernels()) {
    const std::vector<double> out = ConvolveValidWith(k, w, s);
    ASSERT_EQ(out.size(), s.size() - 1);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], 0.0) << KernelName(k) << " fused at output " << i;
    }
  }
}

// The whole classification, not only its convolutions, is the same on every kernel.
TEST(ConvolutionKernels, EnvelopeIsIdenticalOnEveryKernel) {
  const std::vector<float> x = yesno_test::ToFloat(yesno_test::TwoBursts());
  const ClassifierTrace reference = Classifier::Trace(x, ConvolutionKernel::Scalar);
  for (auto k : AvailableConvolutionKernels()) {
    const ClassifierTrace t = Classifier::Trace(x, k);
    std::string where;
    EXPECT_TRUE(SameBits(t.envelope, reference.envelope, &where)) << KernelName(k) << ": " << where;
    EXPECT_EQ(t.kept.maxima, reference.kept.maxima) << KernelName(k);
    EXPECT_EQ(t.kept.minima, reference.kept.minima) << KernelName(k);
  }
}

}  // namespace
