#include "yesno/Convolution.hpp"

#include "Relax.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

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

// Scratch memory of a kernel call, aligned for the widest vector.
struct alignas(64) Row64 {
  double d[8];
};

// Allocated by the caller before any worker starts, so that a worker never
// allocates (an exception could not leave its thread).
struct Scratch {
  std::unique_ptr<Row64[]> rows;
  std::size_t size = 0;  // in doubles

  void Reserve(std::size_t count) {
    if (count > size) {
      rows = std::make_unique_for_overwrite<Row64[]>((count + 7) / 8);
      size = count;
    }
  }
  double* Data() { return rows[0].d; }
};

template <class V>
constexpr std::size_t kLanes = sizeof(V) / sizeof(double);

// Through a reference rather than a return value: returning a wide vector from
// code compiled for the baseline would change the calling convention.
template <class V>
[[gnu::always_inline]] inline void Load(V& x, const double* p) {
  std::memcpy(&x, p, sizeof x);
}

// ---------------------------------------------------------------------------
// Consecutive outputs per lane: lane l of vector a holds output i + a * lanes + l.
// Used for inputs too short for the interleaved layout below.
template <class V, int kAcc>
[[gnu::always_inline]] inline void ConvolveLanes(const double* w, std::size_t m, const double* s,
                                                 double* out, std::size_t n) {
  constexpr std::size_t L = kLanes<V>;
  constexpr std::size_t kBlock = L * kAcc;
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
        Load(x, base + j + a * L);
        acc[a] += x * wj;
      }
    }
#pragma GCC unroll 16
    for (int a = 0; a < kAcc; ++a) std::memcpy(out + i + a * L, &acc[a], sizeof(V));
  }
  for (; i + L <= n; i += L) {
    V acc = V{};
    for (std::size_t j = 0; j < m; ++j) {
      V x;
      Load(x, s + i + j);
      acc += x * w[j];
    }
    std::memcpy(out + i, &acc, sizeof acc);
  }
  ConvolveScalar(w, m, s + i, out + i, n - i);
}

// ---------------------------------------------------------------------------
// The interleaved layout. The outputs are split into L blocks of S consecutive
// outputs (L = lanes); block l starts at output l * S. The input is rewritten so
// that row t holds position t of every block:
//     q[t * L + l] = s[l * S + t]
// Then output l * S + t is lane l of  sum over j of row(t + j) * w[j], and a tile
// of R consecutive positions t0 .. t0 + R - 1 needs rows t0 + j .. t0 + j + R - 1
// at weight j: the window of R rows slides by one row per weight, so each
// weight costs one new aligned load, R multiplies and R additions. Every lane
// is still one output summed in increasing j, each product and sum rounded on
// its own.

// An empty instruction that needs x in a vector register. Placed after every
// weight it keeps the compiler from hoisting loads and broadcasts of later
// weights ahead (which runs out of the 16 registers and spills accumulators to
// the stack); it emits nothing and does not touch the arithmetic.
template <class V>
[[gnu::always_inline]] inline void Pin(V& x) {
#if defined(__clang__)
  // clang refuses vector operands wider than the target's registers here; the pin
  // only steers register allocation, so the fuzzing build goes without it.
  (void)x;
#elif defined(__x86_64__) || defined(__i386__)
  asm volatile("" : "+v"(x));
#elif defined(__aarch64__)
  asm volatile("" : "+w"(x));
#else
  (void)x;
#endif
}

// Row U of the window (mod R) is the oldest one; after its use at this weight it
// is replaced by the row that enters the window for the next weight.
template <class V, int R, int U, int... r>
[[gnu::always_inline]] inline void TileStep(const double* rowNext, double wj, V (&win)[R],
                                            V (&acc)[R], std::integer_sequence<int, r...>) {
  ((acc[r] += win[(U + r) % R] * wj), ...);
  Load(win[U], rowNext);
  (Pin(acc[r]), ...);
  (Pin(win[r]), ...);
}

// R weights in a row: the window turns once round, so no register moves.
template <class V, int R, int... u>
[[gnu::always_inline]] inline void TileRound(const double* q, const double* w, std::size_t j,
                                             V (&win)[R], V (&acc)[R],
                                             std::integer_sequence<int, u...>) {
  constexpr std::size_t L = kLanes<V>;
  (TileStep<V, R, u>(q + (j + u + R) * L, w[j + u], win, acc, std::make_integer_sequence<int, R>{}),
   ...);
}

// Positions t0 .. t0 + R - 1 of every block; q points at row t0. Reads rows up
// to t0 + m + R - 1.
template <class V, int R>
[[gnu::always_inline]] inline void Tile(const double* q, const double* w, std::size_t m,
                                        V (&acc)[R]) {
  constexpr std::size_t L = kLanes<V>;
  V win[R];
#pragma GCC unroll 16
  for (int k = 0; k < R; ++k) {
    Load(win[k], q + k * L);
    acc[k] = V{};
  }
  std::size_t j = 0;
  for (; j + R <= m; j += R) {
    TileRound<V, R>(q, w, j, win, acc, std::make_integer_sequence<int, R>{});
  }
  for (; j < m; ++j) {
    const double wj = w[j];
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) acc[k] += win[k] * wj;
#pragma GCC unroll 16
    for (int k = 0; k + 1 < R; ++k) win[k] = win[k + 1];
    Load(win[R - 1], q + (j + R) * L);
  }
}

template <class V, int R>
[[gnu::always_inline]] inline void StoreTile(const V (&acc)[R], std::size_t S, std::size_t t0,
                                             double* out) {
  constexpr std::size_t L = kLanes<V>;
  double lanes[R * L];
  std::memcpy(lanes, acc, sizeof lanes);
  for (std::size_t l = 0; l < L; ++l) {
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) out[l * S + t0 + r] = lanes[r * L + l];
  }
}

// A tile of fewer positions for the end of the blocks.
template <class V, int R>
[[gnu::always_inline]] inline void ShortTile(const double* q, const double* w, std::size_t m,
                                             std::size_t S, std::size_t t0, double* out) {
  V acc[R];
  Tile<V, R>(q + t0 * kLanes<V>, w, m, acc);
  StoreTile<V, R>(acc, S, t0, out);
}

// The last positions of the blocks, fewer than a whole tile.
template <class V, int K>
[[gnu::always_inline]] inline void ShortTiles(const double* q, const double* w, std::size_t m,
                                              std::size_t S, std::size_t t0, std::size_t count,
                                              double* out) {
  if constexpr (K >= 1) {
    if (count == K) {
      ShortTile<V, K>(q, w, m, S, t0, out);
    } else {
      ShortTiles<V, K - 1>(q, w, m, S, t0, count, out);
    }
  }
}

// Doubles of scratch the interleaved layout needs for n outputs: rows 0 .. S + m - 1
// (the last one is loaded by the sliding window but never used). None when the
// blocks are shorter than a tile; the outputs then go through ConvolveLanes.
template <class V, int R>
constexpr std::size_t InterleavedScratch(std::size_t m, std::size_t n) {
  const std::size_t S = n / kLanes<V>;
  return m == 0 || S < static_cast<std::size_t>(R) ? 0 : (S + m) * kLanes<V>;
}

template <class V, int R>
[[gnu::always_inline]] inline void ConvolveInterleaved(const double* w, std::size_t m,
                                                       const double* s, double* out, std::size_t n,
                                                       Scratch& scratch) {
  constexpr std::size_t L = kLanes<V>;
  const std::size_t need = InterleavedScratch<V, R>(m, n);
  if (need == 0) {
    ConvolveLanes<V, 8>(w, m, s, out, n);
    return;
  }
  const std::size_t S = n / L;
  // The last row can lie past the input, which reads as zero.
  const std::size_t rows = S + m;
  const std::size_t length = n + m - 1;
  double* q = scratch.Data();  // holds need doubles (ScratchFor)
  for (std::size_t t = 0; t < rows; ++t) {
#pragma GCC unroll 8
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t at = l * S + t;
      q[t * L + l] = at < length ? s[at] : 0.0;
    }
  }

  std::size_t t0 = 0;
  for (; t0 + R <= S; t0 += R) {
    V acc[R];
    Tile<V, R>(q + t0 * L, w, m, acc);
    StoreTile<V, R>(acc, S, t0, out);
  }
  ShortTiles<V, R - 1>(q, w, m, S, t0, S - t0, out);
  // The outputs after the L whole blocks.
  ConvolveScalar(w, m, s + L * S, out + L * S, n - L * S);
}

// Window of 6 rows: 6 accumulators + 6 window rows + the weight = 13 of the 16
// vector registers of SSE2 / AVX2.
constexpr int kTile16 = 6;
// AVX-512 has 32 vector registers.
constexpr int kTile32 = 12;

void ConvolveVector128(const double* w, std::size_t m, const double* s, double* out, std::size_t n,
                       Scratch& scratch) {
  ConvolveInterleaved<V2, kTile16>(w, m, s, out, n, scratch);
}

#if defined(__x86_64__) || defined(__i386__)
#define YESNO_X86 1
// AVX2 alone, without FMA: nothing to fuse with even if contraction were on.
[[gnu::target("avx2")]] void ConvolveAvx2(const double* w, std::size_t m, const double* s,
                                          double* out, std::size_t n, Scratch& scratch) {
  ConvolveInterleaved<V4, kTile16>(w, m, s, out, n, scratch);
}

[[gnu::target("avx512f")]] void ConvolveAvx512(const double* w, std::size_t m, const double* s,
                                               double* out, std::size_t n, Scratch& scratch) {
  ConvolveInterleaved<V8, kTile32>(w, m, s, out, n, scratch);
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

void RunKernel(ConvolutionKernel kernel, const double* w, std::size_t m, const double* s,
               double* out, std::size_t n, Scratch& scratch) {
  switch (kernel) {
    case ConvolutionKernel::Scalar:
      ConvolveScalar(w, m, s, out, n);
      break;
    case ConvolutionKernel::Vector128:
      ConvolveVector128(w, m, s, out, n, scratch);
      break;
#ifdef YESNO_X86
    case ConvolutionKernel::Avx2:
      ConvolveAvx2(w, m, s, out, n, scratch);
      break;
    case ConvolutionKernel::Avx512:
      ConvolveAvx512(w, m, s, out, n, scratch);
      break;
#else
    default:
      break;
#endif
  }
}

std::size_t ScratchFor(ConvolutionKernel kernel, std::size_t m, std::size_t n) {
  switch (kernel) {
    case ConvolutionKernel::Scalar:
      return 0;
    case ConvolutionKernel::Vector128:
      return InterleavedScratch<V2, kTile16>(m, n);
    case ConvolutionKernel::Avx2:
      return InterleavedScratch<V4, kTile16>(m, n);
    case ConvolutionKernel::Avx512:
      return InterleavedScratch<V8, kTile32>(m, n);
  }
  return 0;
}

// Below this many multiply-adds per worker a thread costs more than it saves
// (starting one takes some tens of microseconds).
constexpr std::size_t kMinWorkPerThread = std::size_t{1} << 20;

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

unsigned DefaultConvolutionThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 1u, kMaxConvolutionThreads);
}

unsigned ConvolutionWorkers(unsigned threads, std::size_t outputs, std::size_t weights) {
  const std::size_t work = outputs * weights;
  const std::size_t byWork = std::max<std::size_t>(1, work / kMinWorkPerThread);
  const std::size_t byOutputs = std::max<std::size_t>(1, outputs);
  return static_cast<unsigned>(
      std::min({static_cast<std::size_t>(std::max(threads, 1u)), byWork, byOutputs}));
}

namespace {

// The fields of a crew's ticket: the round's number (bits 32 to 63), whether
// it is the last (bit 31), its share count (bits 16 to 20) and one bit per
// share taken (bits 0 to 15).
constexpr std::uint64_t kLastRound = std::uint64_t{1} << 31;
constexpr unsigned kMostShares = 16;

std::uint32_t RoundOf(std::uint64_t ticket) { return static_cast<std::uint32_t>(ticket >> 32); }
bool LastOf(std::uint64_t ticket) { return (ticket & kLastRound) != 0; }
unsigned SharesOf(std::uint64_t ticket) { return static_cast<unsigned>((ticket >> 16) & 0x1f); }
unsigned TakenOf(std::uint64_t ticket) { return static_cast<unsigned>(ticket & 0xffff); }

// How long the caller spins for the helpers' last shares before it sleeps.
constexpr std::chrono::microseconds kFinishSpin{100};

}  // namespace

ConvolutionCrew::ConvolutionCrew(unsigned threads, std::chrono::nanoseconds linger)
    : size_(std::clamp(threads, 1u, kMostShares)), linger_(linger), scratch_(size_) {
  if (size_ == 1) return;
  bells_ = std::make_unique<Bell[]>(size_);
  try {
    first_ = std::jthread([this] { Helper(1); });
  } catch (const std::system_error&) {
    // No helper at all: the caller takes every share.
  }
}

void ConvolutionCrew::Helper(unsigned k) {
  // Helper k starts helpers 2k and 2k + 1, so that all are there after a few
  // thread starts in a row instead of one start per helper; its thread objects
  // join them when it is done.
  std::jthread children[2];
  for (unsigned c = 0; c < 2; ++c) {
    const unsigned child = 2 * k + c;
    if (child >= size_ || stop_.load(std::memory_order_acquire)) break;
    try {
      children[c] = std::jthread([this, child] { Helper(child); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others take their shares
    }
  }
  Serve(k);
}

ConvolutionCrew::~ConvolutionCrew() {
  stop_.store(true, std::memory_order_release);
  for (unsigned k = 1; k < size_; ++k) Ring(k);
}

void ConvolutionCrew::Ring(unsigned k) {
  if (k >= size_) return;
  bells_[k].rings.fetch_add(1, std::memory_order_release);
  bells_[k].rings.notify_one();  // no system call unless someone sleeps on it
}

void ConvolutionCrew::Wake() { Wake(linger_); }

void ConvolutionCrew::Wake(std::chrono::nanoseconds awake) {
  if (size_ == 1) return;
  awake_.store(awake.count(), std::memory_order_relaxed);
  Ring(1);
}

void ConvolutionCrew::TakeShares(std::uint64_t ticket, unsigned preferred) {
  const std::uint32_t round = RoundOf(ticket);
  while (RoundOf(ticket) == round) {
    const unsigned shares = SharesOf(ticket), taken = TakenOf(ticket);
    if (taken == (1u << shares) - 1) return;  // every share taken
    // Its own share first, so that a share's scratch stays in one core's
    // cache from round to round; then the lowest one left.
    const unsigned k = preferred < shares && ((taken >> preferred) & 1u) == 0
                           ? preferred
                           : static_cast<unsigned>(std::countr_one(taken));
    if (!ticket_.compare_exchange_weak(ticket, ticket | (std::uint64_t{1} << k),
                                       std::memory_order_acq_rel, std::memory_order_acquire)) {
      continue;  // ticket now holds the current value
    }
    (*task_)(k);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void ConvolutionCrew::Serve(unsigned k) {
  using Clock = std::chrono::steady_clock;
  std::uint32_t seen = 0;  // rounds count from 1: one published before this helper started is new
  std::uint32_t rings = bells_[k].rings.load(std::memory_order_acquire);
  // Just started: the round the crew was made for is on its way.
  Clock::time_point until = Clock::now() + linger_;
  for (unsigned spins = 0;; ++spins) {
    if (stop_.load(std::memory_order_acquire)) return;
    const std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    if (RoundOf(ticket) != seen) {
      // A new round: wake the helpers this one wakes, if the round has shares for them.
      seen = RoundOf(ticket);
      for (unsigned c = 2 * k; c <= 2 * k + 1; ++c) {
        if (c < SharesOf(ticket) || LastOf(ticket)) Ring(c);
      }
      TakeShares(ticket, k);
      if (LastOf(ticket)) return;  // no round comes after this one: no need to be woken to end
      until = Clock::now() + linger_;
      continue;
    }
    const std::uint32_t now = bells_[k].rings.load(std::memory_order_acquire);
    if (now != rings) {
      // Woken ahead of a round: pass it on and look for the round for a while.
      rings = now;
      Ring(2 * k);
      Ring(2 * k + 1);
      until = Clock::now() + std::chrono::nanoseconds(awake_.load(std::memory_order_relaxed));
      continue;
    }
    if (spins % 64 == 0 && Clock::now() >= until) {
      // Sleep until rung. A ring after the loads above changes the word, so the
      // wait returns at once; a round published before them was seen above.
      bells_[k].rings.wait(rings, std::memory_order_acquire);
      continue;
    }
    detail::Relax();
  }
}

void ConvolutionCrew::Run(unsigned shares, const std::function<void(unsigned)>& task, bool last) {
  if (finished_) throw std::logic_error("a crew runs no round after its last");
  shares = std::clamp(shares, 1u, size());
  finished_ = last;
  task_ = &task;
  pending_.store(shares - 1, std::memory_order_relaxed);
  ++round_;
  const std::uint64_t ticket = (std::uint64_t{round_} << 32) | (last ? kLastRound : 0) |
                               (std::uint64_t{shares} << 16) | 1u;  // share 0 is the caller's
  ticket_.store(ticket, std::memory_order_release);
  if (shares > 1 || last) Ring(1);  // a last round also ends the helpers it has no share for
  task(0);
  TakeShares(ticket_.load(std::memory_order_acquire), shares);
  // The shares helpers took: spin a little, they are usually about done, then sleep.
  const auto until = std::chrono::steady_clock::now() + kFinishSpin;
  for (unsigned spins = 0;; ++spins) {
    const std::uint32_t left = pending_.load(std::memory_order_acquire);
    if (left == 0) break;
    if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) {
      pending_.wait(left, std::memory_order_acquire);
    } else {
      detail::Relax();
    }
  }
  task_ = nullptr;
}

std::span<double> ConvolutionCrew::Memory(unsigned slot, std::size_t count) {
  if (slot >= memory_.size()) {
    memory_.resize(slot + 1);
    memorySize_.resize(slot + 1, 0);
  }
  if (memorySize_[slot] < count) {
    memory_[slot].reset();
    memory_[slot] = std::make_unique_for_overwrite<double[]>(count);
    memorySize_[slot] = count;
  }
  return {memory_[slot].get(), count};
}

ConvolutionScratch& ConvolutionCrew::Scratch(unsigned k) { return scratch_.at(k); }

std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s, unsigned threads) {
  if (!Available(kernel)) {
    throw std::invalid_argument("convolution kernel " + std::string(KernelName(kernel)) +
                                " is not supported by this processor");
  }
  if (s.size() < w.size()) return {};
  ConvolutionCrew crew(ConvolutionWorkers(threads, s.size() - w.size() + 1, w.size()));
  return ConvolveValidWith(kernel, w, s, crew);
}

std::vector<double> ConvolveValidWith(ConvolutionKernel kernel, std::span<const double> w,
                                      std::span<const double> s, ConvolutionCrew& crew) {
  if (!Available(kernel)) {
    throw std::invalid_argument("convolution kernel " + std::string(KernelName(kernel)) +
                                " is not supported by this processor");
  }
  if (s.size() < w.size()) return {};
  const std::size_t n = s.size() - w.size() + 1;
  const std::size_t m = w.size();
  std::vector<double> out(n);
  const double* wp = w.data();
  const double* sp = s.data();

  // Share k is the outputs from n * k / shares on; the caller's thread takes the
  // first. Every output is computed the same way whichever share it falls in,
  // so the result does not depend on the number of shares. The scratch is
  // allocated here, so that no helper allocates.
  const unsigned shares = ConvolutionWorkers(crew.size(), n, m);
  std::vector<Scratch> scratch(shares);
  for (unsigned k = 0; k < shares; ++k) {
    scratch[k].Reserve(ScratchFor(kernel, m, n * (k + 1) / shares - n * k / shares));
  }
  const std::function<void(unsigned)> share = [&](unsigned k) {
    const std::size_t begin = n * k / shares;
    const std::size_t end = n * (k + 1) / shares;
    RunKernel(kernel, wp, m, sp + begin, out.data() + begin, end - begin, scratch[k]);
  };
  crew.Run(shares, share);
  return out;
}

struct ConvolutionScratch::Memory {
  Scratch scratch;
};

ConvolutionScratch::ConvolutionScratch() : memory_(std::make_unique<Memory>()) {}
ConvolutionScratch::~ConvolutionScratch() = default;
ConvolutionScratch::ConvolutionScratch(ConvolutionScratch&&) noexcept = default;
ConvolutionScratch& ConvolutionScratch::operator=(ConvolutionScratch&&) noexcept = default;

void ConvolutionScratch::Reserve(ConvolutionKernel kernel, std::size_t weights,
                                 std::size_t outputs) {
  if (!memory_) memory_ = std::make_unique<Memory>();
  memory_->scratch.Reserve(ScratchFor(kernel, weights, outputs));
}

void ConvolveValidInto(ConvolutionKernel kernel, std::span<const double> w,
                       std::span<const double> s, std::span<double> out,
                       ConvolutionScratch& scratch) {
  if (!Available(kernel)) {
    throw std::invalid_argument("convolution kernel " + std::string(KernelName(kernel)) +
                                " is not supported by this processor");
  }
  if (out.empty()) return;
  if (w.empty() || s.size() != out.size() + w.size() - 1) {
    throw std::invalid_argument("a valid convolution of " + std::to_string(out.size()) +
                                " outputs with " + std::to_string(w.size()) + " weights needs " +
                                std::to_string(out.size() + w.size() - 1) + " inputs, not " +
                                std::to_string(s.size()));
  }
  scratch.Reserve(kernel, w.size(), out.size());
  RunKernel(kernel, w.data(), w.size(), s.data(), out.data(), out.size(), scratch.memory_->scratch);
}

}  // namespace YesNoRecognizer
