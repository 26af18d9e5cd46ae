#pragma once
// What the fixtures of the component tests share: a registry with every component
// class of the system (and the test's own components), and frame settings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components.hpp"
#include "host/config_check.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"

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

// What `rehabvr check` finds in the components of a scene given as its "nodes" array
// (every component class of the system): one line per finding, "E " for an error, "W "
// for a warning, then "Node/Path (Type).field: text".
inline std::vector<std::string> configuration_findings(const std::string& nodes) {
  const host::Registry registry = registry_with<>();
  TempDir dir;
  host::World world(&registry);
  host::SceneFiles files(registry, dir.path().string());
  const auto errors = files.load_text(world, "{\"nodes\": " + nodes + "}", "t.json");
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  std::vector<std::string> out;
  for (const auto& f : host::check_configuration(world, registry)) out.push_back((f.error ? "E " : "W ") + f.line());
  return out;
}

}  // namespace rehabvr::test_support
