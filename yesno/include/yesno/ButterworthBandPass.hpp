#pragma once
// The 500-750 Hz band filter of the yes/no recognizer: a fixed 5th-order
// Butterworth band-pass for 44100 Hz audio, run as one 10th-order recursive
// filter in direct form, in double precision.
//
// The results are exact to the last bit only with the summation order kept as
// written in ProcessSample and without fused multiply-adds: the direct form of
// this order amplifies rounding by about 1e12, so the library is compiled with
// -ffp-contract=off.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace YesNoRecognizer {

class ButterworthBandPass {
 public:
  // The single shared instance, created on first use (creation is thread-safe).
  static ButterworthBandPass& Instance();

  ButterworthBandPass(const ButterworthBandPass&) = delete;
  ButterworthBandPass& operator=(const ButterworthBandPass&) = delete;

  // Filters the samples from a zero state; the output has the same length.
  // Calls share the instance's buffers and must not overlap.
  std::vector<double> Filter(std::span<const double> samples);

  // The same values written into `output` (as long as the samples), whole rounds
  // of 11 samples at a time in blocks of at least `block` samples: after each
  // block done(count) is called with the number of outputs written so far, so
  // that work on the filtered samples can start before the filter is through.
  void FilterInto(std::span<const double> samples, std::span<double> output, std::size_t block,
                  const std::function<void(std::size_t)>& done);
  // The same for float or 16-bit samples, read as their double values (both
  // conversions are exact), without a converted copy of the input.
  void FilterInto(std::span<const float> samples, std::span<double> output, std::size_t block,
                  const std::function<void(std::size_t)>& done);
  void FilterInto(std::span<const std::int16_t> samples, std::span<double> output,
                  std::size_t block, const std::function<void(std::size_t)>& done);
  // The same, each output written as its magnitude, v < 0 ? -v : v (the bits of
  // a pass of that over FilterInto's output, without the pass); the filter
  // itself runs on the signed values.
  void FilterMagnitudesInto(std::span<const double> samples, std::span<double> output,
                            std::size_t block, const std::function<void(std::size_t)>& done);
  void FilterMagnitudesInto(std::span<const float> samples, std::span<double> output,
                            std::size_t block, const std::function<void(std::size_t)>& done);
  void FilterMagnitudesInto(std::span<const std::int16_t> samples, std::span<double> output,
                            std::size_t block, const std::function<void(std::size_t)>& done);

  // Clears the ring buffers.
  void Reset();

  // The coefficient table: b0 to b10, then a0 to a10.
  static constexpr std::array<double, 22> _b_a = {1.6922123500743168e-09,  0.0,
                                                  -8.461061750371584e-09,  0.0,
                                                  1.6922123500743168e-08,  0.0,
                                                  -1.6922123500743168e-08, 0.0,
                                                  8.461061750371584e-09,   0.0,
                                                  -1.6922123500743168e-09, 1.0,
                                                  -9.84713366224709,       43.6724437019545,
                                                  -114.87772420104618,     198.4756877041863,
                                                  -235.33986576673024,     193.95214872889505,
                                                  -109.70096369397987,     40.75393724167557,
                                                  -8.979652956062198,      0.891122903378243};

 private:
  ButterworthBandPass();
  double ProcessSample(double sample);
  template <bool kMagnitudes, class T>
  void FilterSamples(std::span<const T> samples, std::span<double> output, std::size_t block,
                     const std::function<void(std::size_t)>& done);

  // Both coefficient sets twice over, so that the ring can be read without a
  // modulo: ring position k holds delay (k - _offset) mod 11, whose coefficient
  // sits at index 11 - _offset + k.
  std::array<double, 22> _b{};
  std::array<double, 22> _a{};
  std::array<double, 22> _bufferX{};  // positions 0..10: the last 11 inputs
  std::array<double, 22> _bufferY{};  // positions 0..10: the last 11 outputs
  std::int32_t _offset = 0;           // ring position of the newest sample
  const std::int32_t _halfSize = static_cast<std::int32_t>(_b_a.size() / 2);
};

}  // namespace YesNoRecognizer
