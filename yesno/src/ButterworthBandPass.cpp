#include "yesno/ButterworthBandPass.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace YesNoRecognizer {
namespace {

// What an output slot receives: the filter's value or its magnitude.
template <bool kMagnitudes>
[[gnu::always_inline]] inline double Written(double v) {
  if constexpr (kMagnitudes) {
    return v < 0 ? -v : v;
  } else {
    return v;
  }
}

// One ProcessSample with the ring position O known at compile time: the same
// products and the same sums in the same order, but the ring can live in
// registers instead of being indexed at run time.
template <int O>
[[gnu::always_inline]] inline double StepAt(double sample, double (&x)[11], double (&y)[11],
                                            const double* b, const double* a) {
  x[O] = sample;
  y[O] = 0.0;
  double acc = 0.0;
#pragma GCC unroll 11
  for (int k = 0; k < 11; ++k) acc += x[k] * b[11 - O + k];
#pragma GCC unroll 11
  for (int k = 0; k < 11; ++k) acc -= y[k] * a[11 - O + k];
  y[O] = acc;
  return acc;
}

// Eleven samples, the ring position moving down from 10 to 0.
template <bool kMagnitudes, class T, int... I>
[[gnu::always_inline]] inline void ElevenSteps(const T* in, double* out, double (&x)[11],
                                               double (&y)[11], const double* b, const double* a,
                                               std::integer_sequence<int, I...>) {
  ((out[I] = Written<kMagnitudes>(StepAt<10 - I>(static_cast<double>(in[I]), x, y, b, a))), ...);
}

// --- The same sums for inputs that are all finite numbers, with less work. ---
//
// Ring position k of a sample whose newest position is O holds delay
// (k - O) mod 11. Two kinds of term cannot change the sum and are left out:
//  - the a0 term: it multiplies the newest output slot, which holds 0 at that
//    point, and acc - (+0) is acc for every acc;
//  - the b terms whose coefficient is 0 (b1, b3, ..., b9): x * 0 is a zero for a
//    finite x, and adding a zero leaves acc as it is, because acc is never -0
//    (it starts at +0, and a sum or difference of numbers is -0 only when acc
//    already is).
// An infinite or NaN input would make x * 0 a NaN, so such inputs take the
// plain steps above. The inputs are read from the samples themselves instead
// of a ring, which leaves the registers to the ring of outputs: the sum
// follows the outputs of the step before, so the outputs are what sets the pace.
constexpr int DelayAt(int O, int k) { return (k - O + 11) % 11; }

template <int O, class T, int... k>
[[gnu::always_inline]] inline double FiniteStepAt(const T* newest, double (&y)[11],
                                                  std::integer_sequence<int, k...>) {
  constexpr const auto& t = ButterworthBandPass::_b_a;
  double acc = 0.0;
  auto b_term = [&]<int K>(std::integral_constant<int, K>) {
    constexpr int j = DelayAt(O, K);
    // The analyzer loses the captures of a lambda called in a fold and calls them
    // uninitialised; `newest` always points into the block being filtered.
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
    if constexpr (t[j] != 0.0) acc += static_cast<double>(newest[-j]) * t[j];
  };
  auto a_term = [&]<int K>(std::integral_constant<int, K>) {
    constexpr int j = DelayAt(O, K);
    if constexpr (j != 0) acc -= y[K] * t[11 + j];
  };
  (b_term(std::integral_constant<int, k>{}), ...);
  (a_term(std::integral_constant<int, k>{}), ...);
  y[O] = acc;
  return acc;
}

// Eleven samples of a round, in[-10] .. in[-1] being the eleven before.
template <bool kMagnitudes, class T, int... I>
[[gnu::always_inline]] inline void ElevenFiniteSteps(const T* in, double* out, double (&y)[11],
                                                     std::integer_sequence<int, I...>) {
  ((out[I] = Written<kMagnitudes>(
        FiniteStepAt<10 - I>(in + I, y, std::make_integer_sequence<int, 11>{}))),
   ...);
}

// True when every sample is a finite number (no infinity, no NaN): an exponent
// field of all ones marks the others. Integer work, so it vectorizes.
template <class T>
bool AllFinite(std::span<const T> samples) {
  if constexpr (std::is_integral_v<T>) {
    return true;
  } else {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    constexpr Bits exponent =
        static_cast<Bits>(sizeof(T) == 8 ? 0x7ff0000000000000ull : 0x7f800000ull);
    Bits all_ones = 0;
    for (T v : samples) {
      all_ones |= static_cast<Bits>((std::bit_cast<Bits>(v) & exponent) == exponent);
    }
    return all_ones == 0;
  }
}

}  // namespace

ButterworthBandPass& ButterworthBandPass::Instance() {
  // The language guards the creation of a function-local static.
  static ButterworthBandPass instance;
  return instance;
}

ButterworthBandPass::ButterworthBandPass() {
  for (std::int32_t i = 0; i < _halfSize; ++i) {
    _b[i] = _b[i + _halfSize] = _b_a[i];
    _a[i] = _a[i + _halfSize] = _b_a[_halfSize + i];
  }
  Reset();
}

void ButterworthBandPass::Reset() {
  _offset = 0;
  _bufferX.fill(0.0);
  _bufferY.fill(0.0);
}

double ButterworthBandPass::ProcessSample(double sample) {
  _offset = (_offset != 0 ? _offset : _halfSize) - 1;
  _bufferX[_offset] = sample;
  _bufferY[_offset] = 0.0;
  // Ring positions in increasing order, every b product first, then every a
  // product: this order fixes the floating-point result.
  const std::int32_t base = _halfSize - _offset;
  double acc = 0.0;
  for (std::int32_t k = 0; k < _halfSize; ++k) {
    acc += _bufferX[k] * _b[base + k];
  }
  for (std::int32_t k = 0; k < _halfSize; ++k) {
    acc -= _bufferY[k] * _a[base + k];
  }
  _bufferY[_offset] = acc;
  return acc;
}

std::vector<double> ButterworthBandPass::Filter(std::span<const double> samples) {
  std::vector<double> output(samples.size());
  FilterInto(samples, output, samples.size(), {});
  return output;
}

void ButterworthBandPass::FilterInto(std::span<const double> samples, std::span<double> output,
                                     std::size_t block,
                                     const std::function<void(std::size_t)>& done) {
  FilterSamples<false>(samples, output, block, done);
}

void ButterworthBandPass::FilterInto(std::span<const float> samples, std::span<double> output,
                                     std::size_t block,
                                     const std::function<void(std::size_t)>& done) {
  FilterSamples<false>(samples, output, block, done);
}

void ButterworthBandPass::FilterInto(std::span<const std::int16_t> samples,
                                     std::span<double> output, std::size_t block,
                                     const std::function<void(std::size_t)>& done) {
  FilterSamples<false>(samples, output, block, done);
}

void ButterworthBandPass::FilterMagnitudesInto(std::span<const double> samples,
                                               std::span<double> output, std::size_t block,
                                               const std::function<void(std::size_t)>& done) {
  FilterSamples<true>(samples, output, block, done);
}

void ButterworthBandPass::FilterMagnitudesInto(std::span<const float> samples,
                                               std::span<double> output, std::size_t block,
                                               const std::function<void(std::size_t)>& done) {
  FilterSamples<true>(samples, output, block, done);
}

void ButterworthBandPass::FilterMagnitudesInto(std::span<const std::int16_t> samples,
                                               std::span<double> output, std::size_t block,
                                               const std::function<void(std::size_t)>& done) {
  FilterSamples<true>(samples, output, block, done);
}

template <bool kMagnitudes, class T>
void ButterworthBandPass::FilterSamples(std::span<const T> samples, std::span<double> output,
                                        std::size_t block,
                                        const std::function<void(std::size_t)>& done) {
  if (output.size() != samples.size()) {
    throw std::invalid_argument("the filter's output must be as long as its input");
  }
  Reset();
  // After a reset the ring position runs 10, 9, ..., 0 for every eleven samples,
  // so whole rounds of the ring go through the unrolled steps; the rest, and
  // the state left behind, are exactly what ProcessSample would give.
  const std::size_t rounds = samples.size() / 11;
  const std::size_t roundsPerBlock = std::max<std::size_t>(1, (block + 10) / 11);
  if (rounds > 1 && AllFinite(samples)) {
    // The first round from the zero state one sample at a time; the later ones
    // read their older inputs from the samples.
    for (std::size_t i = 0; i < 11; ++i)
      output[i] = Written<kMagnitudes>(ProcessSample(static_cast<double>(samples[i])));
    double y[11];
    for (int k = 0; k < 11; ++k) y[k] = _bufferY[k];
    for (std::size_t r = 1; r < rounds; ++r) {
      if (done && r % roundsPerBlock == 0) done(11 * r);
      ElevenFiniteSteps<kMagnitudes>(samples.data() + 11 * r, output.data() + 11 * r, y,
                                     std::make_integer_sequence<int, 11>{});
    }
    // Leave the rings as the plain steps would.
    for (int k = 0; k < 11; ++k) {
      _bufferY[k] = y[k];
      _bufferX[k] = static_cast<double>(samples[11 * rounds - 1 - static_cast<std::size_t>(k)]);
    }
    _offset = 0;
  } else if (rounds > 0) {
    double x[11], y[11];
    for (int k = 0; k < 11; ++k) {
      x[k] = _bufferX[k];
      y[k] = _bufferY[k];
    }
    for (std::size_t r = 0; r < rounds; ++r) {
      ElevenSteps<kMagnitudes>(samples.data() + 11 * r, output.data() + 11 * r, x, y, _b.data(),
                               _a.data(), std::make_integer_sequence<int, 11>{});
      if (done && (r + 1) % roundsPerBlock == 0 && r + 1 < rounds) done(11 * (r + 1));
    }
    for (int k = 0; k < 11; ++k) {
      _bufferX[k] = x[k];
      _bufferY[k] = y[k];
    }
    _offset = 0;
  }
  for (std::size_t i = 11 * rounds; i < samples.size(); ++i) {
    output[i] = Written<kMagnitudes>(ProcessSample(static_cast<double>(samples[i])));
  }
  if (done) done(samples.size());
}

}  // namespace YesNoRecognizer
