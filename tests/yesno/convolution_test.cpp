// Every convolution kernel gives the bits of the plain loop, summed in
// increasing j with separately rounded products and sums.
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

#include "signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace YesNoRecognizer;

// The reference: one output at a time, the product stored before it is added
// (this file is built with -ffp-contract=off as well).
std::vector<double> Reference(const std::vector<double>& w, const std::vector<double>& s) {
  std::vector<double> out;
  if (s.size() < w.size()) return out;
  for (std::size_t i = 0; i + w.size() <= s.size(); ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < w.size(); ++j) {
      const double product = s[i + j] * w[j];
      acc = acc + product;
    }
    out.push_back(acc);
  }
  return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b, std::string* where) {
  if (a.size() != b.size()) {
    *where = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
      *where = "entry " + std::to_string(i);
      return false;
    }
  }
  return true;
}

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
    EXPECT_THROW(ConvolveValidWith(k, std::vector<double>{1.0}, std::vector<double>{1.0}),
                 std::invalid_argument);
  }
}

// Output counts around every block size (2, 4, 8 lanes; 8 vectors per pass),
// so that full passes, single vectors and the scalar tail are all exercised.
TEST(ConvolutionKernels, MatchThePlainLoopBitForBit) {
  const std::size_t windows[] = {1, 2, 5, 64, 1001};
  const std::size_t outputs[] = {0, 1, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 1000};
  unsigned seed = 1;
  for (std::size_t m : windows) {
    for (std::size_t n : outputs) {
      const std::vector<double> w = yesno_test::Noise(m, seed++, 1.0);
      // Magnitudes spread over many orders so that every rounding counts.
      std::vector<double> s = yesno_test::Noise(n + m - 1, seed++, 1.0);
      for (std::size_t i = 0; i < s.size(); ++i) s[i] *= std::ldexp(1.0, static_cast<int>(i % 40) - 20);
      const std::vector<double> expected = Reference(w, s);
      for (auto k : AvailableConvolutionKernels()) {
        std::string where;
        EXPECT_TRUE(SameBits(ConvolveValidWith(k, w, s), expected, &where))
            << KernelName(k) << ", window " << m << ", " << n << " outputs: " << where;
      }
    }
  }
}

TEST(ConvolutionKernels, ShorterSignalThanWindowGivesNothing) {
  for (auto k : AvailableConvolutionKernels()) {
    EXPECT_TRUE(ConvolveValidWith(k, std::vector<double>(5, 0.2), std::vector<double>(4, 1.0)).empty())
        << KernelName(k);
    // No weights: one empty sum more than there are samples.
    EXPECT_EQ(ConvolveValidWith(k, {}, std::vector<double>(3, 1.0)), std::vector<double>(4, 0.0))
        << KernelName(k);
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
