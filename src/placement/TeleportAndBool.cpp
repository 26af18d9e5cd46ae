#include "placement/TeleportAndBool.hpp"

#include "host/world.hpp"

namespace rehabvr::placement {

void TeleportAndBool::bind(host::Binder<TeleportAndBool>& b) {
  b.op("recenterDoNoRot", &TeleportAndBool::recenterDoNoRot);
}

void TeleportAndBool::recenterDoNoRot() {
  ++recenterNoRotRequests;
  if (world().tracing()) world().trace("recenter", {{"node", node().path()}, {"rotation", false}, {"station", true}});
}

}  // namespace rehabvr::placement
