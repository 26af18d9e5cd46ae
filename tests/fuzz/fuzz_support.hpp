#pragma once
// Shared bits of the fuzz harnesses: each harness defines LLVMFuzzerTestOneInput;
// libFuzzer drives it in a fuzzing build, replay_main.cpp in the normal test build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define REHABVR_FUZZ_CHECK(condition)                                                    \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace rehabvr::fuzz {
inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}
}  // namespace rehabvr::fuzz
