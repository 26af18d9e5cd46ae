#pragma once
// Synthetic recordings for the yes/no classifier: silence with Hann-shaped
// 620 Hz tone bursts, at 44100 samples per second.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace yesno_test {

struct Burst {
  double t0;  // seconds
  double t1;
};

// Sample i at t = i / 44100 is, inside a burst from t0 to t1,
// 0.5 x (0.5 - 0.5 cos(2 pi (t - t0) / (t1 - t0))) x sin(2 pi 620 (t - t0)), times amplitude.
inline std::vector<double> Bursts(std::size_t length, std::initializer_list<Burst> bursts, double amplitude = 1.0) {
  std::vector<double> s(length, 0.0);
  const double pi = std::numbers::pi;
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    for (const Burst& b : bursts) {
      if (t >= b.t0 && t <= b.t1) {
        const double env = 0.5 - 0.5 * std::cos(2.0 * pi * (t - b.t0) / (b.t1 - b.t0));
        s[i] = amplitude * 0.5 * env * std::sin(2.0 * pi * 620.0 * (t - b.t0));
      }
    }
  }
  return s;
}

inline std::vector<double> TwoBursts(double amplitude = 1.0) {
  return Bursts(60000, {{0.15, 0.27}, {0.35, 0.47}}, amplitude);
}
inline std::vector<double> OneBurst() { return Bursts(60000, {{0.15, 0.45}}); }

inline std::vector<float> ToFloat(const std::vector<double>& x) { return std::vector<float>(x.begin(), x.end()); }

inline std::vector<double> Noise(std::size_t length, unsigned seed, double amplitude = 1.0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  std::vector<double> s(length);
  for (double& v : s) v = d(rng);
  return s;
}

}  // namespace yesno_test
