#include "yesno/ButterworthBandPass.hpp"

namespace YesNoRecognizer {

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
  Reset();
  std::vector<double> output(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    output[i] = ProcessSample(samples[i]);
  }
  return output;
}

}  // namespace YesNoRecognizer
