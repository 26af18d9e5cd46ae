// The component classes of this subsystem, registered with the scene host.
#include "components.hpp"
#include "gaze/EyeCast.hpp"
#include "gaze/EyeCastObject.hpp"
#include "gaze/PhotographyManager.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void register_gaze_components(host::Registry& registry) {
  registry.add_component<gaze::EyeCast>();
  registry.add_component<gaze::EyeCastObject>();
  registry.add_component<gaze::PhotographyManager>();
}

}  // namespace rehabvr
