#pragma once
// Registration of the host's own component classes (colliders, rigid bodies, audio
// sources, text labels, ...) with a registry.
namespace rehabvr::host {
class Registry;
void register_host_components(Registry& registry);
}  // namespace rehabvr::host
