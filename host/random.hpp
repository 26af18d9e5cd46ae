#pragma once
// The host's random source: one seeded generator per World, so that a run with the
// same inputs and the same seed draws the same numbers (and gives the same trace)
// on every machine. The generator is the standard 32-bit Mersenne Twister, whose
// output the C++ standard fixes; the draw in a range is done here (not by a library
// distribution, whose algorithm differs between standard libraries), without bias.
#include <cstdint>
#include <random>

namespace rehabvr::host {

class Random {
 public:
  static constexpr std::uint32_t kDefaultSeed = 1;

  explicit Random(std::uint32_t seed = kDefaultSeed) : engine_(seed), seed_(seed) {}

  std::uint32_t seed() const { return seed_; }
  void reseed(std::uint32_t seed) {
    engine_.seed(seed);
    seed_ = seed;
  }
  // A whole number drawn uniformly with min <= n < max. Throws std::invalid_argument
  // when the range is empty (min >= max).
  std::int32_t range(std::int32_t min, std::int32_t max);
  // The next raw 32-bit output.
  std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
  std::uint32_t seed_;
};

}  // namespace rehabvr::host
