#pragma once
// SharedMethods: helpers for code that also runs while scenes are authored.
#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::hands {

class SharedMethods : public host::Component {
 public:
  static constexpr const char* kTypeName = "SharedMethods";
  static void bind(host::Binder<SharedMethods>&) {}

  // Whether the code runs inside the authoring environment; never in the application.
  static bool IsEditTime() { return false; }
};

}  // namespace rehabvr::hands
