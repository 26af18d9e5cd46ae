#pragma once
// The valid convolution that dominates the classifier's time, with several
// interchangeable kernels. Every kernel computes entry i as
//     acc = 0; for j = 0 .. w.size()-1: acc = acc + s[i + j] * w[j]
// with a separately rounded product and sum at every step, so all kernels give
// the same bits. The vector kernels only change the layout of the work: they
// keep many outputs in flight at once (one vector lane per output), each lane
// still summed in increasing j.
//
// A convolution can also split its outputs over a few worker threads inside the
// call: the caller's thread computes one share, the others run on threads that
// are joined before the call returns. Each output is computed the same way in
// whichever share it falls, so the result is the same for every thread count.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace YesNoRecognizer {

enum class ConvolutionKernel {
  Scalar,     // one output at a time: the plain loop
  Vector128,  // 2 doubles per vector, the baseline instruction set
  Avx2,       // 4 doubles per vector (x86-64 with AVX2)
  Avx512,     // 8 doubles per vector (x86-64 with AVX-512F)
};

std::string_view KernelName(ConvolutionKernel kernel);

// The kernels this processor can run, the plain loop first.
std::vector<ConvolutionKernel> AvailableConvolutionKernels();

// The fastest available kernel, chosen once at run time.
ConvolutionKernel SelectedConvolutionKernel();

// The most threads a convolution uses.
inline constexpr unsigned kMaxConvolutionThreads = 4;

// The thread count the classifier uses: the processor's hardware threads, at
// most kMaxConvolutionThreads, at least 1.
unsigned DefaultConvolutionThreads();

// How many threads (the caller's included) a convolution asked for `threads`
// really uses for this size: fewer when a share would be under about a million
// multiply-adds, never more than there are outputs, at least 1.
unsigned ConvolutionWorkers(unsigned threads, std::size_t outputs, std::size_t weights);

// out[i] = sum over j of s[i + j] * w[j] in increasing j, for
// i = 0 .. s.size() - w.size(); the weights are used as given.
// Empty when s is shorter than w. Throws std::invalid_argument for a kernel
// that this processor cannot run. With threads > 1 the outputs are split over
// ConvolutionWorkers(threads, ...) threads; the bits are the same.
std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s, unsigned threads = 1);

}  // namespace YesNoRecognizer
