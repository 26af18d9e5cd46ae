#pragma once
// The plain valid convolution the kernels are compared with, and a bitwise
// comparison of results.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yesno_test {

// The reference: one output at a time, the product stored before it is added
// (the tests are built with -ffp-contract=off like the library).
inline std::vector<double> Reference(const std::vector<double>& w, const std::vector<double>& s) {
  std::vector<double> out;
  if (s.size() < w.size()) return out;
  for (std::size_t i = 0; i + w.size() <= s.size(); ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < w.size(); ++j) {
      const double product = s[i + j] * w[j];
      acc = acc + product;
    }
    out.push_back(acc);
  }
  return out;
}

inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b, std::string* where) {
  if (a.size() != b.size()) {
    *where = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      *where = "entry " + std::to_string(i);
      return false;
    }
  }
  return true;
}

}  // namespace yesno_test
