#pragma once
// The recenter component of a spot of the scene (its node is the spot, `degree`
// the direction the trainee faces there). For now it takes the requests of the
// scenario runners and counts them; the fade and the move of the camera rig
// come with the rig and the fade sphere.
#include <cstdint>

#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::placement {

class Recenter_CameraUplneNovy : public host::Component {
 public:
  static constexpr const char* kTypeName = "Recenter_CameraUplneNovy";
  static void bind(host::Binder<Recenter_CameraUplneNovy>& b);

  // Authored.
  std::int32_t degree = 0;

  // Run-time: requests taken so far.
  int recenterRequests = 0;       // with rotation (recenterDo)
  int recenterNoRotRequests = 0;  // without rotation (RecenterDoNoRot)

  // Recenter sequence with rotation.
  void recenterDo();
  // Recenter sequence keeping the direction the trainee faces.
  void RecenterDoNoRot();
};

}  // namespace rehabvr::placement
