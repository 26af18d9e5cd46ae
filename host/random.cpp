#include "host/random.hpp"

#include <stdexcept>
#include <string>

namespace rehabvr::host {

std::int32_t Random::range(std::int32_t min, std::int32_t max) {
  if (min >= max)
    throw std::invalid_argument("an empty range to draw from (" + std::to_string(min) + " to below " +
                                std::to_string(max) + ")");
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);  // 1 .. 2^32 - 1
  // Rejection: accept only draws below the largest multiple of span, so every
  // residue is equally likely.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
  std::uint64_t x;
  do {
    x = next();
  } while (x >= limit);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(x % span));
}

}  // namespace rehabvr::host
