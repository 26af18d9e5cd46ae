#pragma once
// A teleport station. For now it takes the runners' requests to recenter again
// at the station and counts them; the teleport itself, the fade and the move
// come with the camera rig and the linear runner.
#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::placement {

class TeleportAndBool : public host::Component {
 public:
  static constexpr const char* kTypeName = "TeleportAndBool";
  static void bind(host::Binder<TeleportAndBool>& b);

  // Run-time: requests taken so far.
  int recenterNoRotRequests = 0;

  // Recenter again at this station, keeping the direction the trainee faces.
  void recenterDoNoRot();
};

}  // namespace rehabvr::placement
