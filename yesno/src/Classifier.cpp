#include "yesno/Classifier.hpp"

#include "yesno/ButterworthBandPass.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <numbers>
#include <stdexcept>
#include <string>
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
  r.merge = r.lo + (r.hi - r.lo) * Classifier::FILTER_EXTREMES_DIFFERENCE_RATIO_OF_RANGE;
  r.firstPeak = r.lo + (r.hi - r.lo) * Classifier::FIST_PEAK_CLASS_1_THRESHOLD_RATIO_OF_RANGE;
  r.half = r.lo + (r.hi - r.lo) * 0.5;
  return r;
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
                                  std::span<const std::int32_t> filteredMinima, const Levels& levels) {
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

// The envelope |Filter(x)| smoothed twice with the normalized weights w (W >= 3
// of them, x at least W long), the ends mirrored as PaddArrayToWindowSize does,
// computed as one pipeline on the crew: the calling thread runs the band filter
// and writes each magnitude where the first padded input needs it; the helpers
// take chunks of the first convolution as soon as the magnitudes they read
// exist, and chunks of the second as soon as the first's outputs they read
// exist (each chunk writes its outputs, and their mirrored copies, straight
// into the second padded input). Every output is one call of the same kernel
// on the same inputs as in the plain steps, so the bits are the same.
std::vector<double> PipelinedEnvelope(std::span<const double> x, std::span<const double> w,
                                      ConvolutionKernel kernel, ConvolutionCrew& crew) {
  const std::size_t n = x.size(), W = w.size(), E = W - 1;
  const std::size_t n1 = n + E, n2 = n1 + E;  // lengths of the first and second smoothing
  constexpr std::size_t kChunk = 2048;
  const std::size_t k1 = (n1 + kChunk - 1) / kChunk, k2 = (n2 + kChunk - 1) / kChunk;

  std::vector<double> p1(n + 2 * E), p2(n1 + 2 * E), e(n2);
  std::vector<ConvolutionScratch> scratch(crew.size());
  for (auto& s : scratch) s.Reserve(kernel, W, kChunk);
  ConvolveValidInto(kernel, w, {}, {}, scratch[0]);  // refuses a kernel this processor lacks
  std::atomic<std::size_t> filtered{0};
  const auto done1 = std::make_unique<std::atomic<bool>[]>(k1);
  std::atomic<std::size_t> next{0};

  auto wait_filtered = [&](std::size_t count) {
    while (filtered.load(std::memory_order_acquire) < count) std::this_thread::yield();
  };
  auto wait_first = [&](std::size_t lo, std::size_t hi) {  // first-smoothing outputs lo..hi
    for (std::size_t c = lo / kChunk; c <= hi / kChunk; ++c)
      while (!done1[c].load(std::memory_order_acquire)) std::this_thread::yield();
  };
  auto first_chunk = [&](std::size_t c, ConvolutionScratch& s) {
    const std::size_t a = c * kChunk, b = std::min(a + kChunk, n1);
    // Inputs a .. b + E - 1 of the padded magnitudes: the front mirror holds
    // magnitudes 1 .. E, the tail mirror magnitudes n - W .. n - 2.
    wait_filtered(b > n ? n : std::max(b, a < E ? W : std::size_t{0}));
    double* out = p2.data() + E + a;
    ConvolveValidInto(kernel, w, std::span<const double>(p1).subspan(a, b - a + E), std::span<double>(out, b - a), s);
    for (std::size_t i = a; i < b; ++i) {
      if (i >= 1 && i <= E) p2[E - i] = p2[E + i];
      if (i + W >= n1 && i + 2 <= n1) p2[E + n1 + (n1 - 2 - i)] = p2[E + i];
    }
    done1[c].store(true, std::memory_order_release);
  };
  auto second_chunk = [&](std::size_t c, ConvolutionScratch& s) {
    const std::size_t a = c * kChunk, b = std::min(a + kChunk, n2);
    const std::size_t last = b + E - 1;  // the chunk reads inputs a .. last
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
    if (lo <= hi) wait_first(lo, hi);
    ConvolveValidInto(kernel, w, std::span<const double>(p2).subspan(a, b - a + E), std::span<double>(e).subspan(a, b - a), s);
  };
  auto work = [&](ConvolutionScratch& s) {
    for (std::size_t t = next.fetch_add(1); t < k1 + k2; t = next.fetch_add(1)) {
      if (t < k1)
        first_chunk(t, s);
      else
        second_chunk(t - k1, s);
    }
  };
  const std::function<void(unsigned)> share = [&](unsigned k) {
    if (k == 0) {
      std::size_t written = 0;
      double* y = p1.data() + E;
      ButterworthBandPass::Instance().FilterInto(x, std::span<double>(y, n), 1100, [&](std::size_t count) {
        for (std::size_t i = written; i < count; ++i) {
          if (y[i] < 0) y[i] = -y[i];
          if (i >= 1 && i <= E) p1[E - i] = y[i];
          if (i + W >= n && i + 2 <= n) p1[E + n + (n - 2 - i)] = y[i];
        }
        written = count;
        filtered.store(count, std::memory_order_release);
      });
    }
    work(scratch[k]);
  };
  // Every chunk is taken from the queue by a thread that then finishes it, and
  // the caller's thread works the queue to its end: a helper that has not begun
  // by then is not needed.
  crew.Run(crew.size(), share, true);
  return e;
}

// The same envelope in plain steps: the filter, the magnitudes, then each
// smoothing on its padded copy (the convolutions split over the crew).
std::vector<double> PlainEnvelope(std::vector<double> x, std::span<const double> w, int windowLen,
                                  ConvolutionKernel kernel, ConvolutionCrew& crew) {
  std::vector<double> y = ButterworthBandPass::Instance().Filter(x);
  x = {};
  for (double& v : y) {
    if (v < 0) v = -v;
  }
  auto smooth = [&](std::span<const double> in) {
    const std::vector<double> p = Classifier::PaddArrayToWindowSize(in, windowLen);
    return ConvolveValidWith(kernel, w, p, crew);
  };
  std::vector<double> once = smooth(y);
  y = {};
  return smooth(once);
}

ClassifierTrace TraceOfSlice(std::vector<double> x, ConvolutionKernel kernel, unsigned threads) {
  // The helpers for the two convolutions start now and get ready while this
  // thread computes the weights and runs the filter.
  const auto length = static_cast<int>(x.size());
  const int windowLen = length < Classifier::WINDOW_LENGTH ? length / 10 : Classifier::WINDOW_LENGTH;
  const std::size_t outputs = x.size() + static_cast<std::size_t>(std::max(windowLen - 1, 0));
  ConvolutionCrew crew(ConvolutionWorkers(threads, outputs, static_cast<std::size_t>(windowLen)));

  // The smoothing weights, normalized: the same both times, so computed once.
  const std::vector<double> w = Normalized(Classifier::Hanning(windowLen));
  ClassifierTrace t;
  if (crew.size() > 1 && windowLen >= 3 && x.size() >= static_cast<std::size_t>(windowLen)) {
    t.envelope = PipelinedEnvelope(x, w, kernel, crew);
  } else {
    t.envelope = PlainEnvelope(std::move(x), w, windowLen, kernel, crew);
  }
  t.extremes = Classifier::FindExtremePoints(t.envelope);
  const Levels levels = LevelsOf(t.envelope);
  t.kept = FilterMinMaxIn(t.envelope, t.extremes.maxima, t.extremes.minima, levels);
  t.lo = levels.lo;
  t.hi = levels.hi;
  t.mergeThreshold = levels.merge;
  t.firstPeakLevel = levels.firstPeak;
  t.halfLevel = levels.half;
  t.answer = ClassifySignalIn(t.envelope, t.kept.maxima, t.kept.minima, levels);
  return t;
}

template <class T>
std::vector<double> Slice(std::span<const T> signal) {
  const std::size_t begin = Classifier::START_INDEX_OFFSET;
  const std::size_t end = std::min<std::size_t>(signal.size(), Classifier::END_INDEX_OFFSET);
  std::vector<double> x;
  if (end > begin) {
    x.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) x.push_back(static_cast<double>(signal[i]));
  }
  return x;
}

}  // namespace

std::string_view Classifier::Classify(std::span<const std::int16_t> signal) {
  std::vector<float> asFloat(signal.begin(), signal.end());
  return Classify(std::span<const float>(asFloat));
}

std::string_view Classifier::Classify(std::span<const float> signal) {
  return Trace(signal).answer;
}

ClassifierTrace Classifier::Trace(std::span<const float> signal, ConvolutionKernel kernel,
                                  unsigned threads) {
  return TraceOfSlice(Slice(signal), kernel, threads);
}

ClassifierTrace Classifier::Trace(std::span<const double> signal, ConvolutionKernel kernel,
                                  unsigned threads) {
  return TraceOfSlice(Slice(signal), kernel, threads);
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
