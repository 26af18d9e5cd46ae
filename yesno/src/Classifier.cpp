#include "yesno/Classifier.hpp"

#include "yesno/ButterworthBandPass.hpp"

#include "Relax.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace YesNoRecognizer {
namespace {

// The envelope's range and the three levels the rules compare with.
struct Levels {
  double lo = 0.0;
  double hi = 0.0;
  double merge = 0.0;      // the largest step a wiggle may have
  double firstPeak = 0.0;  // a first peak must rise above it
  double half = 0.0;       // valley at or below, second peak at or above
};

Levels LevelsFrom(double lo, double hi) {
  Levels r;
  r.lo = lo;
  r.hi = hi;
  r.merge = lo + (hi - lo) * Classifier::FILTER_EXTREMES_DIFFERENCE_RATIO_OF_RANGE;
  r.firstPeak = lo + (hi - lo) * Classifier::FIST_PEAK_CLASS_1_THRESHOLD_RATIO_OF_RANGE;
  r.half = lo + (hi - lo) * 0.5;
  return r;
}

// Smallest and largest value; values that are not a number take no part (an
// envelope of them has no extremes anyway). Zeros for an empty signal.
Levels LevelsOf(std::span<const double> signal) {
  Levels r;
  bool seen = false;
  for (double v : signal) {
    if (std::isnan(v)) continue;
    if (!seen) {
      r.lo = r.hi = v;
      seen = true;
    } else {
      if (v < r.lo) r.lo = v;
      if (v > r.hi) r.hi = v;
    }
  }
  return LevelsFrom(r.lo, r.hi);
}

double At(std::span<const double> signal, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= signal.size()) {
    throw std::out_of_range("extreme index " + std::to_string(index) +
                            " lies outside the signal of " + std::to_string(signal.size()) +
                            " values");
  }
  return signal[static_cast<std::size_t>(index)];
}

// The first entry of an increasing index list that is greater than after.
const std::int32_t* FirstAfter(std::span<const std::int32_t> indexes, std::int32_t after) {
  for (const std::int32_t& i : indexes) {
    if (i > after) return &i;
  }
  return nullptr;
}

// The steps with the envelope's levels already known: the classification
// computes them once instead of once per rule and per candidate peak.
Extremes FilterMinMaxIn(std::span<const double> signal, std::span<const std::int32_t> maximaIndices,
                        std::span<const std::int32_t> minimaIndices, const Levels& levels) {
  const double thr = levels.merge;

  struct Point {
    std::int32_t index;
    bool isMaximum;
  };
  std::vector<Point> all;
  all.reserve(maximaIndices.size() + minimaIndices.size());
  for (std::int32_t i : minimaIndices) all.push_back({i, false});
  for (std::int32_t i : maximaIndices) all.push_back({i, true});
  std::stable_sort(all.begin(), all.end(),
                   [](const Point& a, const Point& b) { return a.index < b.index; });

  std::vector<Point> kept;
  const auto count = static_cast<std::int64_t>(all.size());
  std::int64_t i = 0;
  while (i < count - 2) {
    Point a = all[i];
    const double s0 = At(signal, all[i].index);
    const double s1 = At(signal, all[i + 1].index);
    const double s2 = At(signal, all[i + 2].index);
    if (std::abs(s0 - s1) < thr && std::abs(s1 - s2) < thr) {
      // One wiggle: a wiggle that starts with a valley keeps its later valley
      // when the two differ, one that starts with a peak keeps its first peak.
      if (!a.isMaximum && (s0 > s2 || s0 < s2)) a = all[i + 2];
      i += 2;
    }
    kept.push_back(a);
    i += 1;
  }
  for (; i < count; ++i) kept.push_back(all[i]);

  Extremes result;
  for (const Point& p : kept) (p.isMaximum ? result.maxima : result.minima).push_back(p.index);
  return result;
}

bool CheckConditionsToRightIn(std::span<const double> filteredSignal, std::int32_t maxIndex,
                              std::span<const std::int32_t> filteredMaxima,
                              std::span<const std::int32_t> filteredMinima, const Levels& levels) {
  const double half = levels.half;
  const std::int32_t* valley = FirstAfter(filteredMinima, maxIndex);
  if (valley == nullptr) return false;
  if (At(filteredSignal, *valley) > half) return false;
  const std::int32_t* peak = FirstAfter(filteredMaxima, *valley);
  if (peak == nullptr) return false;
  return !(At(filteredSignal, *peak) < half);
}

std::string_view ClassifySignalIn(std::span<const double> filteredSignal,
                                  std::span<const std::int32_t> filteredMaxima,
                                  std::span<const std::int32_t> filteredMinima,
                                  const Levels& levels) {
  for (std::int32_t m : filteredMaxima) {
    if (At(filteredSignal, m) > levels.firstPeak &&
        CheckConditionsToRightIn(filteredSignal, m, filteredMaxima, filteredMinima, levels)) {
      return Classifier::CLASS_1;
    }
  }
  return Classifier::CLASS_0;
}

// The weights of ConvolveValid: w divided by the sum of its weights.
std::vector<double> Normalized(std::vector<double> w) {
  double sum = 0.0;
  for (double v : w) sum += v;
  for (double& v : w) v /= sum;
  return w;
}

// --- The envelope as one pipeline -------------------------------------------
//
// Steps 2 to 6 of a classification for a window of W >= 3 points: the band
// filter, the magnitudes, two smoothings with mirrored ends, and the
// envelope's extremes and range. The calling thread runs the filter, which
// writes each magnitude straight where the first padded input needs it (the
// callback adds the mirrored copies); meanwhile the crew takes pieces of work
// from one queue: chunks of the first smoothing, each as soon as the
// magnitudes it reads exist, and chunks of the second, each as soon as the
// first smoothing's outputs it reads exist. A thread takes the first piece in
// the queue that is ready, so none waits while another could run. A chunk of
// the first smoothing writes its outputs, and their mirrored copies, straight
// into the second padded input; a chunk of the second finds the extremes
// inside it and its smallest and largest value, so that only the values at
// chunk edges are left for the end. When the filter is done the caller's
// thread takes pieces too. Every output is one kernel call on the same inputs
// as in the plain steps, so the bits are those of the plain steps whatever
// the chunks and the threads.
//
// Memory: fresh memory costs a page fault per page on first touch, a good part
// of a call's time, so a call touches as little as it can: no copy of the
// input, no padded copies, no list of extremes as long as the envelope. On a
// kept crew the arrays are the crew's, reused from call to call.

// The outputs of one piece of work.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Outputs 0 .. outputs - 1 in chunks of `chunk`, those from `tail` on in chunks
// of `tailChunk`.
std::vector<Piece> Split(std::size_t outputs, std::size_t chunk, std::size_t tail,
                         std::size_t tailChunk) {
  std::vector<Piece> pieces;
  tail = std::min(tail, outputs);
  for (std::size_t a = 0; a < outputs;) {
    const std::size_t b =
        a < tail ? a + std::min(chunk, tail - a) : a + std::min(tailChunk, outputs - a);
    pieces.push_back({a, b});
    a = b;
  }
  return pieces;
}

// The pieces of a smoothing with helpers: large ones where the threads have
// plenty to do, small ones where they wait for them. Outputs 0 .. outputs - 1,
// `critical` being the first output whose inputs come last (from the end of
// the filter): a piece holds about half the outputs before it, so the second
// smoothing can start early, and about a quarter of the outputs left up to
// `critical`, so that it is done about when the filter is through (between
// `small` and `large` either way); the pieces from `critical` on hold `small`
// outputs, to share out among the threads at the end.
std::vector<Piece> Graded(std::size_t outputs, std::size_t critical, std::size_t large,
                          std::size_t small) {
  std::vector<Piece> pieces;
  for (std::size_t a = 0; a < outputs;) {
    const std::size_t left = critical > a ? critical - a : 0;
    std::size_t size = std::clamp(std::min(a / 2, left / 4), small, large);
    if (a < critical) size = std::min(size, critical - a);
    const std::size_t b = std::min(outputs, a + size);
    pieces.push_back({a, b});
    a = b;
  }
  return pieces;
}

// What a piece of the second smoothing found: the extremes whose neighbours lie
// inside it (maxima as their index, minima as ~index), unless there are more
// than room for (then the end looks again), and its range.
struct PieceFindings {
  static constexpr std::size_t kRoom = 24;
  std::int32_t extremes[kRoom];
  std::size_t count = 0;
  bool overflow = false;
  bool any = false;  // a value that is a number
  double lo = 0.0;
  double hi = 0.0;
};

// Index i of e is a maximum (1), a minimum (-1) or neither (0), as
// FindExtremePoints decides; 1 <= i <= size - 2.
int ExtremeKind(const double* e, std::size_t i) {
  const double prev = e[i - 1], cur = e[i], next = e[i + 1];
  if (prev < cur && cur > next) return 1;
  if (prev > cur && cur < next) return -1;
  return 0;
}

void AppendExtreme(const double* e, std::size_t size, std::size_t i, Extremes& out) {
  if (i < 1 || i + 1 >= size) return;
  const int kind = ExtremeKind(e, i);
  if (kind > 0) out.maxima.push_back(static_cast<std::int32_t>(i));
  if (kind < 0) out.minima.push_back(static_cast<std::int32_t>(i));
}

constexpr std::chrono::nanoseconds kDefaultPatience{-1};

// The weights of a smoothing: those of the classifier's window made once (a
// thousand cosines are some microseconds that every call would wait for),
// others into `local`.
std::span<const double> SmoothingWeights(int windowLen, std::vector<double>& local) {
  if (windowLen == Classifier::WINDOW_LENGTH) {
    static const std::vector<double> table =
        Normalized(Classifier::Hanning(Classifier::WINDOW_LENGTH));
    return table;
  }
  local = Normalized(Classifier::Hanning(windowLen));
  return local;
}

// The slots of a kept crew's memory (ConvolutionCrew::Memory) that a call uses:
// the padded magnitudes, the padded first smoothing, the envelope, and from
// kRoomSlot on one per thread for a piece's outputs before they are published.
constexpr unsigned kMagnitudesSlot = 0;
constexpr unsigned kFirstSmoothingSlot = 1;
constexpr unsigned kEnvelopeSlot = 2;
constexpr unsigned kRoomSlot = 3;

// Drops the lines of p[0 .. count) from every cache (writing back what is
// dirty). A thread that writes memory other cores have read since waits for
// their copies to be invalidated line by line, which slowed the filter by a
// third; with the lines gone its writes stream.
void Evict(const double* p, std::size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  const auto* bytes = reinterpret_cast<const char*>(p);
  for (std::size_t b = 0; b < count * sizeof(double); b += 64) __builtin_ia32_clflush(bytes + b);
#else
  (void)p;
  (void)count;
#endif
}

// The largest and the smallest pieces with helpers. A piece of 1024 outputs
// costs some 6 % more per output than one convolution of all of them (the
// interleaved layout copies the window's overlap once per piece), one of 256
// about a quarter more.
constexpr std::size_t kLargePiece = 1024;
constexpr std::size_t kSmallPiece = 256;

std::size_t DefaultChunk(unsigned threads) {
  // One thread: each smoothing in one piece, the fewest rows to lay out. More:
  // pieces small enough to share out evenly.
  return threads <= 1 ? std::numeric_limits<std::size_t>::max() : 1024;
}

// The envelope of the band samples x computed into e (n + 2 (W - 1) values),
// with its extremes and range.
template <class T>
void PipelinedEnvelope(std::span<const T> x, int windowLen, ConvolutionKernel kernel,
                       ConvolutionCrew* kept, unsigned threads, std::size_t chunk,
                       std::chrono::nanoseconds patience, double* e, Envelope& result) {
  const std::size_t n = x.size(), W = static_cast<std::size_t>(windowLen), E = W - 1;
  const std::size_t n1 = n + E, n2 = n1 + E;  // lengths of the first and second smoothing
  // The threads: those of a crew the caller keeps, or a crew of this call's own,
  // whose helpers start now and get ready while this thread sets up.
  const unsigned workers = ConvolutionWorkers(kept != nullptr ? kept->size() : threads, n1, W);
  std::optional<ConvolutionCrew> own;
  if (kept == nullptr) own.emplace(workers);
  ConvolutionCrew& crew = kept != nullptr ? *kept : *own;
  // The last outputs of each smoothing need the end of the filter (through the
  // mirrored tail), so with helpers they go in smaller chunks that many
  // threads share once it is there.
  const bool helped = workers > 1;
  std::vector<Piece> first, second;
  if (chunk == 0 && helped) {
    first = Graded(n1, n, kLargePiece, kSmallPiece);
    second = Graded(n2, n, kLargePiece, kSmallPiece);
  } else {
    if (chunk == 0) chunk = DefaultChunk(workers);
    const std::size_t tailChunk = std::max<std::size_t>(64, chunk / 4);
    first = Split(n1, chunk, !helped ? n1 : n > chunk ? n - chunk : 0, tailChunk);
    second = Split(n2, chunk, !helped ? n2 : n > 2 * chunk ? n - 2 * chunk : 0, tailChunk);
  }

  // The first smoothing's pieces whose outputs a piece of the second reads.
  auto first_piece_of = [&](std::size_t output) {
    const auto it = std::upper_bound(first.begin(), first.end(), output,
                                     [](std::size_t o, const Piece& p) { return o < p.begin; });
    return static_cast<std::size_t>(it - first.begin()) - 1;
  };
  struct Needs {
    std::size_t lo = 1, hi = 0;  // first-smoothing pieces lo .. hi (none when lo > hi)
  };
  std::vector<Needs> needs(second.size());
  for (std::size_t s = 0; s < second.size(); ++s) {
    // Inputs a .. last of the second padded input: first-smoothing outputs
    // a - E .. last - E; the front mirror holds outputs 1 .. E, the tail
    // mirror outputs n1 - W .. n1 - 2.
    const std::size_t a = second[s].begin, last = second[s].end + E - 1;
    std::size_t lo = n1, hi = 0;
    if (std::max(a, E) <= std::min(last, E + n1 - 1)) {
      lo = std::min(lo, std::max(a, E) - E);
      hi = std::max(hi, std::min(last, E + n1 - 1) - E);
    }
    if (a < E) {
      lo = std::min(lo, E - std::min(last, E - 1));
      hi = std::max(hi, E - a);
    }
    if (last >= E + n1) {
      lo = std::min(lo, n1 - W);
      hi = std::max(hi, n1 - 2);
    }
    if (lo <= hi) needs[s] = {first_piece_of(lo), first_piece_of(hi)};
  }

  // The queue: the first smoothing's pieces in order, each
  // piece of the second one place after the last first-smoothing piece it
  // reads, so that a piece only ever waits for pieces taken before it (and
  // for the filter, which never waits).
  struct Item {
    enum Kind : std::uint8_t { kFirst, kSecond } kind;
    std::size_t piece;
  };
  std::vector<Item> queue;
  queue.reserve(first.size() + second.size());
  {
    std::size_t s = 0;
    for (std::size_t f = 0; f < first.size(); ++f) {
      queue.push_back({Item::kFirst, f});
      for (; s < second.size() && (needs[s].lo > needs[s].hi || needs[s].hi < f); ++s) {
        queue.push_back({Item::kSecond, s});
      }
    }
    for (; s < second.size(); ++s) queue.push_back({Item::kSecond, s});
  }

  // The padded magnitudes and the padded first smoothing: the memory of a
  // kept crew, or this call's own. (Not in the envelope's memory, although they
  // are as many: a chunk of the first smoothing done a second time can still
  // be reading them when a chunk of the second publishes its outputs.)
  std::unique_ptr<double[]> ownP1, ownP2;
  double* p1 = nullptr;
  double* p2 = nullptr;
  if (kept != nullptr) {
    p1 = kept->Memory(kMagnitudesSlot, n + 2 * E).data();
    p2 = kept->Memory(kFirstSmoothingSlot, n1 + 2 * E).data();
  } else {
    ownP1 = std::make_unique_for_overwrite<double[]>(n + 2 * E);
    ownP2 = std::make_unique_for_overwrite<double[]>(n1 + 2 * E);
    p1 = ownP1.get();
    p2 = ownP2.get();
  }
  std::vector<double> localWeights;
  const std::span<const double> weights = SmoothingWeights(windowLen, localWeights);
  std::vector<PieceFindings> findings(second.size());
  std::size_t largest = W;
  for (const auto* pieces : {&first, &second}) {
    for (const Piece& p : *pieces) largest = std::max(largest, p.end - p.begin);
  }
  // Per thread: the kernel's scratch, and room for a piece's outputs (or the
  // weights) before they are published. Alone, the caller's thread writes
  // straight where they go: nobody else can do a piece as well.
  const bool alone = workers == 1;
  struct Room {
    ConvolutionScratch* scratch = nullptr;
    double* out = nullptr;
  };
  std::vector<ConvolutionScratch> ownScratch(kept != nullptr ? 0 : workers);
  std::vector<std::unique_ptr<double[]>> ownOut(kept != nullptr || alone ? 0 : workers);
  std::vector<Room> rooms(workers);
  for (unsigned k = 0; k < workers; ++k) {
    Room& r = rooms[k];
    r.scratch = kept != nullptr ? &kept->Scratch(k) : &ownScratch[k];
    r.scratch->Reserve(kernel, W, largest);
    if (alone) continue;
    if (kept != nullptr) {
      r.out = kept->Memory(kRoomSlot + k, largest).data();
    } else {
      ownOut[k] = std::make_unique_for_overwrite<double[]>(largest);
      r.out = ownOut[k].get();
    }
  }
  ConvolveValidInto(kernel, weights, {}, {},
                    *rooms[0].scratch);  // refuses a kernel this processor lacks

  // Every item of the queue is published once: its results reach the shared
  // arrays only through the thread that wins `claimed`, which then sets
  // `done`. A thread that waits too long for an item another thread took (one
  // that the system stopped running, on a busy machine) computes it as well,
  // from the same inputs into its own room: whichever finishes first
  // publishes; the bits are the same either way.
  struct State {
    std::atomic<bool> claimed{false};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> taken{-1};  // when it was taken from the queue (steady clock, ns)
  };
  const auto states = std::make_unique<State[]>(queue.size());
  std::vector<std::size_t> itemOfFirst(first.size()), itemOfSecond(second.size());
  for (std::size_t t = 0; t < queue.size(); ++t) {
    if (queue[t].kind == Item::kFirst) itemOfFirst[queue[t].piece] = t;
    if (queue[t].kind == Item::kSecond) itemOfSecond[queue[t].piece] = t;
  }
  std::atomic<std::size_t> filtered{0};
  std::atomic<std::size_t> unclaimed{0};  // items before it are all taken
  auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // How long an item may be under way before a waiting thread does it as well:
  // by default 0.2 ms plus three times what it needs at 10 multiply-adds a
  // nanosecond, far beyond the spread of the pieces on a machine with room.
  auto overdue = [&](std::size_t t) {
    const std::int64_t taken = states[t].taken.load(std::memory_order_relaxed);
    if (taken < 0) return false;
    std::int64_t allowed = patience.count();
    if (allowed < 0) {
      const Item& item = queue[t];
      const Piece& piece = item.kind == Item::kFirst ? first[item.piece] : second[item.piece];
      const std::size_t work = (piece.end - piece.begin) * W;
      allowed = 200'000 + static_cast<std::int64_t>(work * 3 / 10);
    }
    return now_ns() - taken >= allowed;
  };

  auto publish = [&](std::size_t t) {
    return !states[t].claimed.exchange(true, std::memory_order_acq_rel);
  };
  std::function<void(std::size_t, Room&)> run_item;
  // Returns once item t is published, doing it as well when it is overdue.
  auto wait_for = [&](std::size_t t, Room& room) {
    while (!states[t].done.load(std::memory_order_acquire)) {
      if (overdue(t) && !states[t].claimed.load(std::memory_order_acquire)) {
        run_item(t, room);
      } else {
        std::this_thread::yield();
      }
    }
  };
  // The filtered samples a first-smoothing piece reads (the mirrored copies included).
  auto samples_for = [&](std::size_t f) {
    const std::size_t a = first[f].begin, b = first[f].end;
    return b > n ? n : std::max(b, a < E ? W : std::size_t{0});
  };
  auto first_piece = [&](std::size_t t, Room& room) {
    const std::size_t f = queue[t].piece;
    const std::size_t a = first[f].begin, b = first[f].end;
    const std::size_t need = samples_for(f);
    while (filtered.load(std::memory_order_acquire) < need) std::this_thread::yield();
    double* const to = p2 + E + a;
    double* const out = alone ? to : room.out;
    ConvolveValidInto(kernel, weights, std::span<const double>(p1 + a, b - a + E),
                      std::span<double>(out, b - a), *room.scratch);
    if (!publish(t)) return;
    if (out != to) std::copy(out, out + (b - a), to);
    // The mirrored copies: outputs 1 .. E before the first, n1 - W .. n1 - 2 after the last.
    for (std::size_t i = std::max<std::size_t>(a, 1); i < std::min(b, E + 1); ++i)
      p2[E - i] = p2[E + i];
    for (std::size_t i = std::max(a, n1 - W); i < std::min(b, n1 - 1); ++i)
      p2[E + n1 + (n1 - 2 - i)] = p2[E + i];
    states[t].done.store(true, std::memory_order_release);
  };
  auto second_piece = [&](std::size_t t, Room& room) {
    const std::size_t s = queue[t].piece;
    const std::size_t a = second[s].begin, b = second[s].end;
    if (needs[s].lo <= needs[s].hi) {
      for (std::size_t f = needs[s].lo; f <= needs[s].hi; ++f) wait_for(itemOfFirst[f], room);
    }
    double* const out = alone ? e + a : room.out;
    ConvolveValidInto(kernel, weights, std::span<const double>(p2 + a, b - a + E),
                      std::span<double>(out, b - a), *room.scratch);
    // The extremes whose neighbours lie inside the piece, and its range.
    PieceFindings pf;
    for (std::size_t i = 1; i + 1 < b - a; ++i) {
      const int kind = ExtremeKind(out, i);
      if (kind == 0) continue;
      if (pf.count == PieceFindings::kRoom) {
        pf.overflow = true;
        break;
      }
      const auto at = static_cast<std::int32_t>(a + i);
      pf.extremes[pf.count++] = kind > 0 ? at : ~at;
    }
    for (std::size_t i = 0; i < b - a; ++i) {
      const double v = out[i];
      if (std::isnan(v)) continue;
      if (!pf.any) {
        pf.lo = pf.hi = v;
        pf.any = true;
      } else {
        if (v < pf.lo) pf.lo = v;
        if (v > pf.hi) pf.hi = v;
      }
    }
    if (!publish(t)) return;
    if (out != e + a) std::copy(out, out + (b - a), e + a);
    findings[s] = pf;
    states[t].done.store(true, std::memory_order_release);
  };
  run_item = [&](std::size_t t, Room& room) {
    switch (queue[t].kind) {
      case Item::kFirst:
        first_piece(t, room);
        break;
      case Item::kSecond:
        second_piece(t, room);
        break;
    }
  };
  // Whether item t can run without waiting.
  auto ready = [&](std::size_t t) {
    const Item& item = queue[t];
    if (item.kind == Item::kFirst) {
      return filtered.load(std::memory_order_acquire) >= samples_for(item.piece);
    }
    const Needs& d = needs[item.piece];
    for (std::size_t f = d.lo; f <= d.hi; ++f) {
      if (!states[itemOfFirst[f]].done.load(std::memory_order_acquire)) return false;
    }
    return true;
  };
  auto work = [&](Room& room) {
    // Take the first item that is ready and not taken, in queue order, until
    // every item is taken; spin while none is ready. (A thread that took an
    // item and waited for its inputs would idle while others could run.)
    for (unsigned idle = 0;;) {
      std::size_t lowest = unclaimed.load(std::memory_order_relaxed);
      bool left = false;
      bool ran = false;
      for (std::size_t t = lowest; t < queue.size(); ++t) {
        if (states[t].taken.load(std::memory_order_relaxed) >= 0) {
          if (!left) lowest = t + 1;
          continue;
        }
        left = true;
        if (!ready(t)) continue;
        std::int64_t untaken = -1;
        if (!states[t].taken.compare_exchange_strong(untaken, now_ns(),
                                                     std::memory_order_acq_rel)) {
          continue;
        }
        run_item(t, room);
        ran = true;
        break;
      }
      std::size_t hint = unclaimed.load(std::memory_order_relaxed);
      while (hint < lowest &&
             !unclaimed.compare_exchange_weak(hint, lowest, std::memory_order_relaxed)) {
      }
      if (!left) break;
      if (ran) {
        idle = 0;
      } else if (++idle % 64 == 0) {
        std::this_thread::yield();  // on a busy machine, let a thread that works run
      } else {
        for (int i = 0; i < 8; ++i) detail::Relax();
      }
    }
    // Every item is taken; the call ends when every one is published.
    for (std::size_t t = 0; t < queue.size(); ++t) wait_for(t, room);
  };
  const std::function<void(unsigned)> share = [&](unsigned k) {
    if (k == 0) {
      std::size_t written = 0;
      double* y = p1 + E;
      const std::size_t block =
          std::max<std::size_t>(110, std::min(chunk == 0 ? kLargePiece : chunk, n) / 2);
      // The helpers of the last call on this crew read these lines: drop them
      // from every cache first, so that the filter's writes do not wait for
      // the other cores' copies to be invalidated.
      if (kept != nullptr) Evict(p1, n + 2 * E);
      ButterworthBandPass::Instance().FilterMagnitudesInto(
          x, std::span<double>(y, n), block, [&](std::size_t count) {
            // The mirrored copies: magnitudes 1 .. E before the first, n - W .. n - 2 after the
            // last.
            for (std::size_t i = std::max<std::size_t>(written, 1); i < std::min(count, E + 1); ++i)
              p1[E - i] = y[i];
            for (std::size_t i = std::max(written, n - W); i < std::min(count, n - 1); ++i)
              p1[E + n + (n - 2 - i)] = y[i];
            written = count;
            filtered.store(count, std::memory_order_release);
          });
    }
    work(rooms[k]);
  };
  crew.Run(workers, share, /*last=*/kept == nullptr);

  // The pieces' findings in index order, with the extremes at their edges.
  bool any = false;
  for (std::size_t s = 0; s < second.size(); ++s) {
    const PieceFindings& pf = findings[s];
    const std::size_t a = second[s].begin, b = second[s].end;
    AppendExtreme(e, n2, a, result.extremes);
    if (pf.overflow) {
      for (std::size_t i = a + 1; i + 1 < b; ++i) AppendExtreme(e, n2, i, result.extremes);
    } else {
      for (std::size_t c = 0; c < pf.count; ++c) {
        const std::int32_t v = pf.extremes[c];
        (v >= 0 ? result.extremes.maxima : result.extremes.minima).push_back(v >= 0 ? v : ~v);
      }
    }
    if (b - 1 > a) AppendExtreme(e, n2, b - 1, result.extremes);
    if (!pf.any) continue;
    if (!any) {
      result.lo = pf.lo;
      result.hi = pf.hi;
      any = true;
    } else {
      if (pf.lo < result.lo) result.lo = pf.lo;
      if (pf.hi > result.hi) result.hi = pf.hi;
    }
  }
}

// The same envelope in plain steps: the filter, the magnitudes, then each
// smoothing on its padded copy (the convolutions split over the threads), then
// the extremes and the range over the whole envelope. For windows of fewer
// than 3 points, which the pipeline does not take.
template <class T>
Envelope PlainEnvelope(std::span<const T> samples, int windowLen, ConvolutionKernel kernel,
                       unsigned threads) {
  const std::vector<double> x(samples.begin(), samples.end());
  std::vector<double> y = ButterworthBandPass::Instance().Filter(x);
  for (double& v : y) {
    if (v < 0) v = -v;
  }
  Envelope result;
  result.values = Classifier::Smooth(Classifier::Smooth(y, windowLen, kernel, threads), windowLen,
                                     kernel, threads);
  result.extremes = Classifier::FindExtremePoints(result.values);
  const Levels range = LevelsOf(result.values);
  result.lo = range.lo;
  result.hi = range.hi;
  return result;
}

bool Pipelined(std::size_t samples, int windowLen) {
  return windowLen >= 3 && static_cast<std::size_t>(windowLen) <= samples;
}

// The envelope with its values, in a vector.
template <class T>
Envelope EnvelopeOf(std::span<const T> x, int windowLen, ConvolutionKernel kernel,
                    ConvolutionCrew* crew, unsigned threads, std::size_t chunk,
                    std::chrono::nanoseconds patience) {
  if (!Pipelined(x.size(), windowLen)) return PlainEnvelope(x, windowLen, kernel, threads);
  if (crew != nullptr) crew->Wake();
  Envelope result;
  result.values.resize(x.size() + 2 * static_cast<std::size_t>(windowLen - 1));
  PipelinedEnvelope(x, windowLen, kernel, crew, threads, chunk, patience, result.values.data(),
                    result);
  return result;
}

int WindowFor(std::size_t length) {
  return length < static_cast<std::size_t>(Classifier::WINDOW_LENGTH)
             ? static_cast<int>(length / 10)
             : Classifier::WINDOW_LENGTH;
}

// F1 step 1: samples START_INDEX_OFFSET up to END_INDEX_OFFSET, as far as there are any.
template <class T>
std::span<const T> Slice(std::span<const T> signal) {
  const std::size_t begin = Classifier::START_INDEX_OFFSET;
  const std::size_t end = std::min<std::size_t>(signal.size(), Classifier::END_INDEX_OFFSET);
  return end > begin ? signal.subspan(begin, end - begin) : std::span<const T>();
}

template <class T>
ClassifierTrace TraceOf(std::span<const T> signal, ConvolutionKernel kernel, unsigned threads) {
  const std::span<const T> x = Slice(signal);
  Envelope envelope =
      EnvelopeOf(x, WindowFor(x.size()), kernel, nullptr, threads, 0, kDefaultPatience);
  ClassifierTrace t;
  const Levels levels = LevelsFrom(envelope.lo, envelope.hi);
  t.envelope = std::move(envelope.values);
  t.extremes = std::move(envelope.extremes);
  t.kept = FilterMinMaxIn(t.envelope, t.extremes.maxima, t.extremes.minima, levels);
  t.lo = levels.lo;
  t.hi = levels.hi;
  t.mergeThreshold = levels.merge;
  t.firstPeakLevel = levels.firstPeak;
  t.halfLevel = levels.half;
  t.answer = ClassifySignalIn(t.envelope, t.kept.maxima, t.kept.minima, levels);
  return t;
}

// The answer alone: the envelope lives in memory that is never cleared first
// (the pipeline writes every value before it is read).
template <class T>
std::string_view AnswerOf(std::span<const T> signal, ConvolutionKernel kernel,
                          ConvolutionCrew* crew, unsigned threads) {
  // Helpers that sleep between calls take a while to wake: first thing, so
  // that they are under way while this thread sets up.
  if (crew != nullptr) crew->Wake();
  const std::span<const T> x = Slice(signal);
  const int windowLen = WindowFor(x.size());
  if (!Pipelined(x.size(), windowLen)) return TraceOf(signal, kernel, 1).answer;
  const std::size_t size = x.size() + 2 * static_cast<std::size_t>(windowLen - 1);
  std::unique_ptr<double[]> own;
  double* e = nullptr;
  if (crew != nullptr) {
    e = crew->Memory(kEnvelopeSlot, size).data();
  } else {
    own = std::make_unique_for_overwrite<double[]>(size);
    e = own.get();
  }
  Envelope envelope;
  PipelinedEnvelope(x, windowLen, kernel, crew, threads, 0, kDefaultPatience, e, envelope);
  const std::span<const double> values(e, size);
  const Levels levels = LevelsFrom(envelope.lo, envelope.hi);
  const Extremes kept =
      FilterMinMaxIn(values, envelope.extremes.maxima, envelope.extremes.minima, levels);
  return ClassifySignalIn(values, kept.maxima, kept.minima, levels);
}

}  // namespace

std::string_view Classifier::Classify(std::span<const std::int16_t> signal) {
  // A 16-bit sample is a float by value, and a float a double: the filter
  // reads the samples as doubles straight away.
  return AnswerOf(signal, SelectedConvolutionKernel(), nullptr, DefaultConvolutionThreads());
}

std::string_view Classifier::Classify(std::span<const float> signal) {
  return AnswerOf(signal, SelectedConvolutionKernel(), nullptr, DefaultConvolutionThreads());
}

std::string_view Classifier::Classify(std::span<const float> signal, ConvolutionKernel kernel,
                                      unsigned threads) {
  return AnswerOf(signal, kernel, nullptr, threads);
}

std::string_view Classifier::Classify(std::span<const float> signal, ConvolutionCrew& crew,
                                      ConvolutionKernel kernel) {
  return AnswerOf(signal, kernel, &crew, crew.size());
}

ClassifierTrace Classifier::Trace(std::span<const float> signal, ConvolutionKernel kernel,
                                  unsigned threads) {
  return TraceOf(signal, kernel, threads);
}

ClassifierTrace Classifier::Trace(std::span<const double> signal, ConvolutionKernel kernel,
                                  unsigned threads) {
  return TraceOf(signal, kernel, threads);
}

Envelope Classifier::BandEnvelope(std::span<const double> x, int windowLen,
                                  ConvolutionKernel kernel, unsigned threads, std::size_t chunk,
                                  std::chrono::nanoseconds patience) {
  return EnvelopeOf(x, windowLen, kernel, nullptr, threads, chunk, patience);
}

Envelope Classifier::BandEnvelope(std::span<const double> x, int windowLen, ConvolutionCrew& crew,
                                  ConvolutionKernel kernel, std::size_t chunk,
                                  std::chrono::nanoseconds patience) {
  return EnvelopeOf(x, windowLen, kernel, &crew, crew.size(), chunk, patience);
}

std::vector<double> Classifier::Smooth(std::span<const double> x, int windowLen,
                                       ConvolutionKernel kernel, unsigned threads) {
  std::vector<double> p = PaddArrayToWindowSize(x, windowLen);
  return ConvolveValid(Hanning(windowLen), p, kernel, threads);
}

std::vector<double> Classifier::PaddArrayToWindowSize(std::span<const double> x, int windowLen) {
  const auto n = static_cast<std::int64_t>(x.size());
  if (windowLen >= 2 && windowLen > n) {
    throw std::invalid_argument("window of " + std::to_string(windowLen) +
                                " samples is longer than the " + std::to_string(n) +
                                " samples to pad");
  }
  std::vector<double> p;
  const std::int64_t edge = windowLen >= 2 ? windowLen - 1 : 0;
  p.reserve(static_cast<std::size_t>(n + 2 * edge));
  if (windowLen >= 2) {
    for (std::int64_t i = windowLen - 1; i >= 1; --i) p.push_back(x[static_cast<std::size_t>(i)]);
  }
  p.insert(p.end(), x.begin(), x.end());
  if (windowLen >= 2 && n >= 2) {
    const std::int64_t last = std::max<std::int64_t>(n - windowLen, 0);
    for (std::int64_t i = n - 2; i >= last; --i) p.push_back(x[static_cast<std::size_t>(i)]);
  }
  return p;
}

std::vector<double> Classifier::CreateRange(double start, double stop, double step) {
  if (step == 0.0 || !std::isfinite(step)) {
    throw std::invalid_argument("range step must be a finite non-zero number");
  }
  const double count = std::ceil((stop - start) / step);
  std::vector<double> range;
  if (count > 0) {
    if (!(count <= 1e9)) throw std::invalid_argument("range has too many entries");
    const auto entries = static_cast<std::size_t>(count);
    range.reserve(entries);
    for (std::size_t k = 0; k < entries; ++k) {
      range.push_back(start + static_cast<double>(k) * step);
    }
  }
  return range;
}

std::vector<double> Classifier::Hanning(int M) {
  std::vector<double> n = CreateRange(1.0 - M, M, 2.0);
  // Infinite for M = 1, which makes the single weight not a number, as intended.
  const double scale = std::numbers::pi / (static_cast<double>(M) - 1.0);
  for (double& v : n) v = 0.5 + 0.5 * std::cos(scale * v);
  return n;
}

std::vector<double> Classifier::ConvolveValid(std::vector<double> w, std::span<const double> s,
                                              ConvolutionKernel kernel, unsigned threads) {
  return ConvolveValidWith(kernel, Normalized(std::move(w)), s, threads);
}

Extremes Classifier::FindExtremePoints(std::span<const double> signal) {
  Extremes e;
  for (std::size_t i = 1; i + 1 < signal.size(); ++i) {
    const double prev = signal[i - 1], cur = signal[i], next = signal[i + 1];
    if (prev < cur && cur > next) {
      e.maxima.push_back(static_cast<std::int32_t>(i));
    } else if (prev > cur && cur < next) {
      e.minima.push_back(static_cast<std::int32_t>(i));
    }
  }
  return e;
}

Extremes Classifier::FilterMinMax(std::span<const double> signal,
                                  std::span<const std::int32_t> maximaIndices,
                                  std::span<const std::int32_t> minimaIndices) {
  return FilterMinMaxIn(signal, maximaIndices, minimaIndices, LevelsOf(signal));
}

std::string_view Classifier::ClassifySignal(std::span<const double> filteredSignal,
                                            std::span<const std::int32_t> filteredMaxima,
                                            std::span<const std::int32_t> filteredMinima) {
  return ClassifySignalIn(filteredSignal, filteredMaxima, filteredMinima, LevelsOf(filteredSignal));
}

bool Classifier::CheckConditionsToRight(std::span<const double> filteredSignal,
                                        std::int32_t maxIndex,
                                        std::span<const std::int32_t> filteredMaxima,
                                        std::span<const std::int32_t> filteredMinima) {
  return CheckConditionsToRightIn(filteredSignal, maxIndex, filteredMaxima, filteredMinima,
                                  LevelsOf(filteredSignal));
}

}  // namespace YesNoRecognizer
