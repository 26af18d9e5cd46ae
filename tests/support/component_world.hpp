#pragma once
// What the fixtures of the component tests share: a registry with every component
// class of the system (and the test's own components), and frame settings.
#include "components.hpp"
#include "host/registry.hpp"
#include "host/world.hpp"

namespace rehabvr::test_support {

// Every component class of the system, then `Extra` (a test's probe, stubs).
template <class... Extra>
host::Registry registry_with() {
  host::Registry r;
  register_all_components(r);
  (r.add_component<Extra>(), ...);
  return r;
}

// Frames of `seconds`, with one physics step in each.
inline host::WorldSettings one_step_per_frame(double seconds = 0.02) {
  host::WorldSettings s;
  s.frame_duration = seconds;
  s.physics_step = seconds;
  return s;
}

}  // namespace rehabvr::test_support
