// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "voice/ReactOnVoice.hpp"
#include "voice/VoiceModuleHandler.hpp"

namespace rehabvr {

void register_voice_components(host::Registry& registry) {
  registry.add_component<voice::VoiceModuleHandler>();
  registry.add_component<voice::ReactOnVoice>();
}

}  // namespace rehabvr
