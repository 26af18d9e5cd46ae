#include "placement/Recenter_CameraUplneNovy.hpp"

#include "host/world.hpp"

namespace rehabvr::placement {

void Recenter_CameraUplneNovy::bind(host::Binder<Recenter_CameraUplneNovy>& b) {
  b.field("degree", &Recenter_CameraUplneNovy::degree)
      .op("recenterDo", &Recenter_CameraUplneNovy::recenterDo)
      .op("RecenterDoNoRot", &Recenter_CameraUplneNovy::RecenterDoNoRot);
}

void Recenter_CameraUplneNovy::recenterDo() {
  ++recenterRequests;
  if (world().tracing()) world().trace("recenter", {{"node", node().path()}, {"rotation", true}});
}

void Recenter_CameraUplneNovy::RecenterDoNoRot() {
  ++recenterNoRotRequests;
  if (world().tracing()) world().trace("recenter", {{"node", node().path()}, {"rotation", false}});
}

}  // namespace rehabvr::placement
