#pragma once
// One step of a wait that spins: lets the other hardware thread of the core run.
#include <thread>

namespace YesNoRecognizer::detail {

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace YesNoRecognizer::detail
