#pragma once
// The valid convolution that dominates the classifier's time, with several
// interchangeable kernels. Every kernel computes entry i as
//     acc = 0; for j = 0 .. w.size()-1: acc = acc + s[i + j] * w[j]
// with a separately rounded product and sum at every step, so all kernels give
// the same bits. The vector kernels only change the layout of the work: they
// keep many outputs in flight at once (one vector lane per output), each lane
// still summed in increasing j.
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

// out[i] = sum over j of s[i + j] * w[j] in increasing j, for
// i = 0 .. s.size() - w.size(); the weights are used as given.
// Empty when s is shorter than w. Throws std::invalid_argument for a kernel
// that this processor cannot run.
std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s);

}  // namespace YesNoRecognizer
