#pragma once
// An optional action whose outcome is recorded but does not drive the procedure.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "host/codecs.hpp"
#include "host/registry.hpp"

namespace rehabvr::scenario {

struct OptionalStep {
  static constexpr const char* kTypeName = "OptionalStep";
  enum class Success : std::int32_t { Skipped = 0, Correct = 1, Wrong = 2 };

  std::string name;
  Success success = Success::Skipped;

  static void bind(host::Binder<OptionalStep>& b) {
    b.field("name", &OptionalStep::name).field("success", &OptionalStep::success);
  }
};

}  // namespace rehabvr::scenario

namespace rehabvr::host {
template <>
struct EnumNames<scenario::OptionalStep::Success> {
  using S = scenario::OptionalStep::Success;
  static constexpr std::array<std::pair<const char*, S>, 3> values{
      {{"Skipped", S::Skipped}, {"Correct", S::Correct}, {"Wrong", S::Wrong}}};
};
}  // namespace rehabvr::host
