/*
 * Fills one Registry in two passes: first the component types of the host, its renderer and the
 * subsystems, then the texts that explain them to authors. The texts refer to types by name, so
 * they follow the registrations. A new subsystem needs its call in both passes.
 */
#include "components.hpp"

#include "host/host_components.hpp"
#include "host/registry.hpp"
#include "host/render/register.hpp"

namespace rehabvr {

void register_all_components(host::Registry& registry) {
  host::register_host_components(registry);
  host::render::register_render_components(registry);
  register_platform_components(registry);
  register_scenario_components(registry);
  register_triggers_components(registry);
  register_minigames_components(registry);
  register_placement_components(registry);
  register_hands_components(registry);
  register_cables_components(registry);
  register_gaze_components(registry);
  register_scene_scripts_components(registry);
  register_voice_components(registry);
  register_streaming_components(registry);
  // Descriptions start after the last registration; the render components have no call of their
  // own here.
  describe_host_components(registry);
  describe_triggers_components(registry);
  describe_scenario_components(registry);
  describe_platform_components(registry);
  describe_minigames_components(registry);
  describe_placement_components(registry);
  describe_hands_components(registry);
  describe_cables_components(registry);
  describe_gaze_components(registry);
  describe_scene_scripts_components(registry);
  describe_voice_components(registry);
  describe_streaming_components(registry);
}

}  // namespace rehabvr
