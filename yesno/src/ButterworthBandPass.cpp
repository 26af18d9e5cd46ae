#include "yesno/ButterworthBandPass.hpp"

#include <algorithm>
#include <stdexcept>

#include <utility>

namespace YesNoRecognizer {
namespace {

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
template <int... I>
[[gnu::always_inline]] inline void ElevenSteps(const double* in, double* out, double (&x)[11],
                                               double (&y)[11], const double* b, const double* a,
                                               std::integer_sequence<int, I...>) {
  ((out[I] = StepAt<10 - I>(in[I], x, y, b, a)), ...);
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
                                     std::size_t block, const std::function<void(std::size_t)>& done) {
  if (output.size() != samples.size()) {
    throw std::invalid_argument("the filter's output must be as long as its input");
  }
  Reset();
  // After a reset the ring position runs 10, 9, ..., 0 for every eleven samples,
  // so whole rounds of the ring go through the unrolled steps; the rest, and
  // the state left behind, are exactly what ProcessSample would give.
  const std::size_t rounds = samples.size() / 11;
  const std::size_t roundsPerBlock = std::max<std::size_t>(1, (block + 10) / 11);
  if (rounds > 0) {
    double x[11], y[11];
    for (int k = 0; k < 11; ++k) {
      x[k] = _bufferX[k];
      y[k] = _bufferY[k];
    }
    for (std::size_t r = 0; r < rounds; ++r) {
      ElevenSteps(samples.data() + 11 * r, output.data() + 11 * r, x, y, _b.data(), _a.data(),
                  std::make_integer_sequence<int, 11>{});
      if (done && (r + 1) % roundsPerBlock == 0 && r + 1 < rounds) done(11 * (r + 1));
    }
    for (int k = 0; k < 11; ++k) {
      _bufferX[k] = x[k];
      _bufferY[k] = y[k];
    }
    _offset = 0;
  }
  for (std::size_t i = 11 * rounds; i < samples.size(); ++i) {
    output[i] = ProcessSample(samples[i]);
  }
  if (done) done(samples.size());
}

}  // namespace YesNoRecognizer
