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
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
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

// The threads of one call: the caller's and size() - 1 helpers, started by the
// constructor and joined by the destructor. A call that convolves more than once
// keeps one crew for all of them, so its threads start once, and can start them
// before other work (they start up while the caller goes on).
class ConvolutionCrew {
 public:
  explicit ConvolutionCrew(unsigned threads);
  ~ConvolutionCrew();
  ConvolutionCrew(const ConvolutionCrew&) = delete;
  ConvolutionCrew& operator=(const ConvolutionCrew&) = delete;

  // The caller's thread and the helpers that did start (fewer than asked when
  // the system has no more threads to give).
  unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Runs task(k) for k = 0 .. shares - 1 (shares <= size()), share 0 on the
  // calling thread, and returns when every share is done. The task must not throw.
  // With `optional`, the helpers' shares are help the caller can do without (work
  // taken from a common queue): once share 0 is done, the shares that no helper
  // has begun yet are dropped instead of waited for, so a helper the system is
  // slow to schedule does not hold the call up.
  void Run(unsigned shares, const std::function<void(unsigned)>& task, bool optional = false);

 private:
  void Serve(unsigned k);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(unsigned)>* task_ = nullptr;
  unsigned shares_ = 0;
  unsigned pending_ = 0;
  std::uint64_t begun_ = 0;    // bit k: helper k began its share this round
  std::uint64_t dropped_ = 0;  // bit k: share k was dropped (optional help not begun)
  std::uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::jthread> helpers_;  // last member: joined before the rest goes
};

// out[i] = sum over j of s[i + j] * w[j] in increasing j, for
// i = 0 .. s.size() - w.size(); the weights are used as given.
// Empty when s is shorter than w. Throws std::invalid_argument for a kernel
// that this processor cannot run. With threads > 1 the outputs are split over
// ConvolutionWorkers(threads, ...) threads; the bits are the same.
std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s, unsigned threads = 1);
// The same on the threads of a crew: ConvolutionWorkers(crew.size(), ...) of them.
std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s, ConvolutionCrew& crew);

// Scratch memory of ConvolveValidInto, made before the threads that use it start
// (one per thread), so that a convolution in a worker never allocates.
class ConvolutionScratch {
 public:
  ConvolutionScratch();
  ~ConvolutionScratch();
  ConvolutionScratch(ConvolutionScratch&&) noexcept;
  ConvolutionScratch& operator=(ConvolutionScratch&&) noexcept;

  // Room for convolutions of up to `outputs` outputs with `weights` weights on `kernel`.
  void Reserve(ConvolutionKernel kernel, std::size_t weights, std::size_t outputs);

 private:
  friend void ConvolveValidInto(ConvolutionKernel kernel, std::span<const double> w,
                                std::span<const double> s, std::span<double> out,
                                ConvolutionScratch& scratch);
  struct Memory;
  std::unique_ptr<Memory> memory_;
};

// out[i] = sum over j of s[i + j] * w[j] in increasing j for i = 0 .. out.size() - 1,
// on the calling thread, where s holds out.size() + w.size() - 1 values: the same
// bits as ConvolveValidWith gives for these outputs. Allocates nothing when the
// scratch was reserved for at least out.size() outputs of this kernel and weight
// count. Throws std::invalid_argument for a kernel this processor cannot run or
// an input of the wrong length.
void ConvolveValidInto(ConvolutionKernel kernel, std::span<const double> w, std::span<const double> s,
                       std::span<double> out, ConvolutionScratch& scratch);

}  // namespace YesNoRecognizer
