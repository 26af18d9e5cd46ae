#pragma once
// One watched mistake of a scene: its countdown goes down every time the step
// (or optional step) of the same name is reported done correctly.
#include <cstdint>
#include <string>

#include "host/registry.hpp"

namespace rehabvr::minigames {

struct Mistake {
  static constexpr const char* kTypeName = "Mistake";
  // Name of the step whose correct completion avoids this mistake (exact match).
  std::string mistakeName;
  // Countdown; the mistake counts as avoided once it is below zero, that is
  // after mistakeMaxCount + 1 reports of the authored value.
  std::int32_t mistakeMaxCount = 0;
  // What the report lists while the mistake counts as made.
  std::string displayName;

  static void bind(host::Binder<Mistake>& b) {
    b.field("mistakeName", &Mistake::mistakeName)
        .field("mistakeMaxCount", &Mistake::mistakeMaxCount)
        .field("displayName", &Mistake::displayName);
  }
};

}  // namespace rehabvr::minigames
