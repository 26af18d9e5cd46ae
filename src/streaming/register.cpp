// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "host/registry.hpp"
#include "streaming/StreamingSendTest.hpp"

namespace rehabvr {

void register_streaming_components(host::Registry& registry) { registry.add_component<streaming::StreamingSendTest>(); }

}  // namespace rehabvr
