#include "yesno/Convolution.hpp"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

// Exactness rests on every product and every sum being rounded on its own. The
// build passes -ffp-contract=off; the vector code below uses plain multiply and
// add operators, which the compiler must then keep apart, and never reorders.

namespace YesNoRecognizer {
namespace {

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));

void ConvolveScalar(const double* w, std::size_t m, const double* s, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      acc += s[i + j] * w[j];
    }
    out[i] = acc;
  }
}

// kAcc independent vectors of consecutive outputs per pass over the weights:
// lane l of vector a holds output i + a * lanes + l. The many independent
// accumulators hide the latency of the additions that a single running sum
// would wait for.
template <class V, int kAcc>
[[gnu::always_inline]] inline void ConvolveLanes(const double* w, std::size_t m, const double* s,
                                                 double* out, std::size_t n) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  constexpr std::size_t kBlock = kLanes * kAcc;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    V acc[kAcc];
#pragma GCC unroll 16
    for (int a = 0; a < kAcc; ++a) acc[a] = V{};
    const double* base = s + i;
    for (std::size_t j = 0; j < m; ++j) {
      const double wj = w[j];
#pragma GCC unroll 16
      for (int a = 0; a < kAcc; ++a) {
        V x;
        std::memcpy(&x, base + j + a * kLanes, sizeof x);
        acc[a] += x * wj;
      }
    }
#pragma GCC unroll 16
    for (int a = 0; a < kAcc; ++a) std::memcpy(out + i + a * kLanes, &acc[a], sizeof(V));
  }
  for (; i + kLanes <= n; i += kLanes) {
    V acc = V{};
    for (std::size_t j = 0; j < m; ++j) {
      V x;
      std::memcpy(&x, s + i + j, sizeof x);
      acc += x * w[j];
    }
    std::memcpy(out + i, &acc, sizeof acc);
  }
  ConvolveScalar(w, m, s + i, out + i, n - i);
}

void ConvolveVector128(const double* w, std::size_t m, const double* s, double* out,
                       std::size_t n) {
  ConvolveLanes<V2, 8>(w, m, s, out, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define YESNO_X86 1
// AVX2 alone, without FMA: nothing to fuse with even if contraction were on.
[[gnu::target("avx2")]] void ConvolveAvx2(const double* w, std::size_t m, const double* s,
                                          double* out, std::size_t n) {
  ConvolveLanes<V4, 8>(w, m, s, out, n);
}

[[gnu::target("avx512f")]] void ConvolveAvx512(const double* w, std::size_t m, const double* s,
                                               double* out, std::size_t n) {
  ConvolveLanes<V8, 8>(w, m, s, out, n);
}
#endif

bool Available(ConvolutionKernel kernel) {
  switch (kernel) {
    case ConvolutionKernel::Scalar:
    case ConvolutionKernel::Vector128:
      return true;
    case ConvolutionKernel::Avx2:
#ifdef YESNO_X86
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case ConvolutionKernel::Avx512:
#ifdef YESNO_X86
      return __builtin_cpu_supports("avx512f");
#else
      return false;
#endif
  }
  return false;
}

}  // namespace

std::string_view KernelName(ConvolutionKernel kernel) {
  switch (kernel) {
    case ConvolutionKernel::Scalar:
      return "scalar";
    case ConvolutionKernel::Vector128:
      return "vector128";
    case ConvolutionKernel::Avx2:
      return "avx2";
    case ConvolutionKernel::Avx512:
      return "avx512";
  }
  return "unknown";
}

std::vector<ConvolutionKernel> AvailableConvolutionKernels() {
  std::vector<ConvolutionKernel> kernels;
  for (auto k : {ConvolutionKernel::Scalar, ConvolutionKernel::Vector128, ConvolutionKernel::Avx2,
                 ConvolutionKernel::Avx512}) {
    if (Available(k)) kernels.push_back(k);
  }
  return kernels;
}

ConvolutionKernel SelectedConvolutionKernel() {
  static const ConvolutionKernel selected = AvailableConvolutionKernels().back();
  return selected;
}

std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s) {
  if (!Available(kernel)) {
    throw std::invalid_argument("convolution kernel " + std::string(KernelName(kernel)) +
                                " is not supported by this processor");
  }
  if (s.size() < w.size()) return {};
  const std::size_t n = s.size() - w.size() + 1;
  std::vector<double> out(n);
  const double* wp = w.data();
  const double* sp = s.data();
  switch (kernel) {
    case ConvolutionKernel::Scalar:
      ConvolveScalar(wp, w.size(), sp, out.data(), n);
      break;
    case ConvolutionKernel::Vector128:
      ConvolveVector128(wp, w.size(), sp, out.data(), n);
      break;
#ifdef YESNO_X86
    case ConvolutionKernel::Avx2:
      ConvolveAvx2(wp, w.size(), sp, out.data(), n);
      break;
    case ConvolutionKernel::Avx512:
      ConvolveAvx512(wp, w.size(), sp, out.data(), n);
      break;
#else
    default:
      break;
#endif
  }
  return out;
}

}  // namespace YesNoRecognizer
