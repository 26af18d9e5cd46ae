#pragma once
// Registration of every component class of the system (and of the host's own).
namespace rehabvr::host {
class Registry;
}

namespace rehabvr {

void register_all_components(host::Registry& registry);

// One per subsystem, each in src/<subsystem>/register.cpp.
void register_platform_components(host::Registry& registry);
void register_scenario_components(host::Registry& registry);
void register_triggers_components(host::Registry& registry);
void register_minigames_components(host::Registry& registry);
void register_placement_components(host::Registry& registry);
void register_hands_components(host::Registry& registry);
void register_cables_components(host::Registry& registry);
void register_gaze_components(host::Registry& registry);
void register_scene_scripts_components(host::Registry& registry);
void register_voice_components(host::Registry& registry);
void register_streaming_components(host::Registry& registry);

// Descriptions of the fields and operations for authors, in src/<subsystem>/describe.cpp;
// called by register_all_components after every type is registered.
void describe_host_components(host::Registry& registry);
void describe_triggers_components(host::Registry& registry);
void describe_scenario_components(host::Registry& registry);
void describe_platform_components(host::Registry& registry);
void describe_minigames_components(host::Registry& registry);
void describe_placement_components(host::Registry& registry);
void describe_hands_components(host::Registry& registry);
void describe_cables_components(host::Registry& registry);
void describe_gaze_components(host::Registry& registry);
void describe_scene_scripts_components(host::Registry& registry);
void describe_voice_components(host::Registry& registry);
void describe_streaming_components(host::Registry& registry);

}  // namespace rehabvr
