#pragma once
// Lets the 3D text label of its node appear softly: at start the label's colour alpha
// is ramped from 0 to 1 over `cas` seconds (the same ramp as the fade sphere's).
#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"

namespace rehabvr::placement {

class FadeAway : public host::Component {
 public:
  static constexpr const char* kTypeName = "FadeAway";
  static void bind(host::Binder<FadeAway>& b) { b.field("cas", &FadeAway::cas); }
  void check(host::ConfigCheck& c) const {
    if (!node().get_component<host::TextLabel>()) c.error("", "the node has no TextLabel to fade in");
  }

  float cas = 2.0f;                       // authored: duration of the fade-in, seconds
  host::Ref<host::TextLabel> material;    // run-time: the label of this node

  void start() override;
  host::TimedRoutine Nahoru(float start, float end);
};

}  // namespace rehabvr::placement
