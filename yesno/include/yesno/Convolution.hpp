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
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
inline constexpr unsigned kMaxConvolutionThreads = 8;

// The thread count the classifier uses: the processor's hardware threads, at
// most kMaxConvolutionThreads, at least 1.
unsigned DefaultConvolutionThreads();

// How many threads (the caller's included) a convolution asked for `threads`
// really uses for this size: fewer when a share would be under about a million
// multiply-adds, never more than there are outputs, at least 1.
unsigned ConvolutionWorkers(unsigned threads, std::size_t outputs, std::size_t weights);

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

// The caller's thread and up to threads - 1 helpers, joined by the destructor.
// A call that convolves more than once keeps one crew for all of them, so its
// threads start once; a caller that classifies again and again keeps one from
// call to call, so that a call neither starts nor ends threads. The
// constructor starts only the first helper, and helper k starts helpers 2k and
// 2k + 1: the caller goes on at once instead of waiting for every thread to be
// created, and all helpers are there after a few thread starts in a row.
//
// Between rounds a helper looks for work for `linger` (spinning), then sleeps
// until it is woken. Waking is a system call per sleeping helper, and on a
// virtual machine each takes some microseconds, so the caller wakes only
// helper 1 and helper k wakes helpers 2k and 2k + 1: the caller's own work
// starts after one wake-up call instead of one per helper.
class ConvolutionCrew {
 public:
  // How long a helper looks for the next round before it sleeps, by default.
  static constexpr std::chrono::nanoseconds kDefaultLinger{200'000};

  explicit ConvolutionCrew(unsigned threads, std::chrono::nanoseconds linger = kDefaultLinger);
  ~ConvolutionCrew();
  ConvolutionCrew(const ConvolutionCrew&) = delete;
  ConvolutionCrew& operator=(const ConvolutionCrew&) = delete;

  // The caller's thread and the helpers asked for, at most 16 in all (a helper
  // the system cannot give is simply never there: its shares fall to the others).
  unsigned size() const { return size_; }

  // Wakes the helpers that sleep, so that they are running by the time the
  // next Run comes, and keeps them looking for it (spinning) for `awake`
  // (linger by default): a caller with some set-up to do before its round
  // calls this first, one that knows a round is coming soon can call it ahead
  // (a helper woken from a long sleep takes some 0.1 ms to run on a virtual
  // machine). Run wakes them anyway.
  void Wake();
  void Wake(std::chrono::nanoseconds awake);

  // Runs task(k) once for every k = 0 .. shares - 1 (shares <= size()) and returns
  // when all are done. Share 0 runs first on the calling thread; every other
  // share goes to whichever thread takes it first, the caller included once
  // its own share is done, so a helper the system is slow to schedule never
  // holds the call up: it finds nothing left to take. Helper k takes share k
  // when it is still there (so that the share's scratch stays in one core's
  // cache from round to round), else the lowest one left. No two threads run the
  // same share, so a share can own scratch memory. The task must not throw.
  // With `last`, no round may follow (Run throws std::logic_error): the helpers
  // end as soon as they are done with it instead of waiting to be woken by the
  // destructor, so a crew made for one round is joined without delay.
  void Run(unsigned shares, const std::function<void(unsigned)>& task, bool last = false);

  // Memory that calls on this crew keep from one to the next, so that a call
  // finds it mapped (fresh memory costs a page fault per page on first touch):
  // at least `count` doubles in slot `slot`, kept until a larger request for
  // the same slot (which loses the values) or the crew's end. Scratch(k) is
  // the kernel scratch for share k (k < size()). Both are for the thread that
  // calls Run, before a round; the round's shares use what they were given.
  std::span<double> Memory(unsigned slot, std::size_t count);
  ConvolutionScratch& Scratch(unsigned k);

 private:
  void Helper(unsigned k);
  void Serve(unsigned k);
  void Ring(unsigned k);
  // Takes and runs shares of the round in `ticket` until none is left, share
  // `preferred` first if it is still there.
  void TakeShares(std::uint64_t ticket, unsigned preferred);

  // A helper's wake-up word, on a cache line of its own.
  struct alignas(64) Bell {
    std::atomic<std::uint32_t> rings{0};
  };

  unsigned size_ = 1;
  std::chrono::nanoseconds linger_;
  // The current round: its number, whether it is the last, its share count
  // and which shares are taken, changed as one word.
  alignas(64) std::atomic<std::uint64_t> ticket_{0};
  const std::function<void(unsigned)>* task_ = nullptr;  // published by ticket_
  alignas(64) std::atomic<std::uint32_t> pending_{0};    // shares 1 .. of the round not done
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> awake_{0};  // how long a woken helper looks for a round (ns)
  std::uint32_t round_ = 0;  // the caller's count of rounds
  bool finished_ = false;    // a last round has run
  std::unique_ptr<Bell[]> bells_;
  std::vector<std::unique_ptr<double[]>> memory_;
  std::vector<std::size_t> memorySize_;
  std::vector<ConvolutionScratch> scratch_;
  std::jthread first_;  // last member: joined (after the helpers it started) before the rest goes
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

// out[i] = sum over j of s[i + j] * w[j] in increasing j for i = 0 .. out.size() - 1,
// on the calling thread, where s holds out.size() + w.size() - 1 values: the same
// bits as ConvolveValidWith gives for these outputs. Allocates nothing when the
// scratch was reserved for at least out.size() outputs of this kernel and weight
// count. Throws std::invalid_argument for a kernel this processor cannot run or
// an input of the wrong length.
void ConvolveValidInto(ConvolutionKernel kernel, std::span<const double> w,
                       std::span<const double> s, std::span<double> out,
                       ConvolutionScratch& scratch);

}  // namespace YesNoRecognizer
