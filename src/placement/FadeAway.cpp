/*
 * Fades in the text label on the component's own node: start finds it, keeps it in material and
 * launches the ramp that writes through that reference.
 */
#include "placement/FadeAway.hpp"

#include "host/errors.hpp"
#include "host/scene_node.hpp"
#include "placement/AlphaRamp.hpp"

namespace rehabvr::placement {

void FadeAway::start() {
  host::TextLabel* label = node().get_component<host::TextLabel>();
  if (!label) throw host::AuthoringError("FadeAway needs a TextLabel on its own node");
  // Set first, because the ramp writes through it.
  material = host::Ref<host::TextLabel>(label);
  start_routine("Nahoru", Nahoru(0.0f, 1.0f));
}

host::TimedRoutine FadeAway::Nahoru(float start, float end) {
  return AlphaRamp(
      *this, [this](float a) { material->color.w = a; }, start, end, cas, "Nahoru");
}

}  // namespace rehabvr::placement
