#pragma once
#include <cstdint>

// Number of operator new calls in this program so far (the replacement
// operators in alloc_counter.cpp count them).
std::uint64_t allocationCount();
