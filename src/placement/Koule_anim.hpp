#pragma once
// The scripted fade sphere: a closed sphere around the centre eye whose colour alpha is
// ramped from 0 (view clear) to 1 (view covered) and back. The alpha is that of the
// renderer's own material (MeshRenderer::material()), so other objects that share the
// material asset keep theirs. The ramps are routines of this component, so a ramp
// completes even if the component that asked for it goes away. Several ramps may run
// at once; the alpha shown is the one written last in a frame.
#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::placement {

class Koule_anim : public host::Component {
 public:
  static constexpr const char* kTypeName = "Koule_anim";
  static void bind(host::Binder<Koule_anim>& b);
  void check(host::ConfigCheck& c) const {
    if (!node().get_component<host::render::MeshRenderer>())
      c.error("", "the node has no MeshRenderer whose alpha the fades ramp");
  }

  // Authored: duration of one ramp, seconds.
  float cas = 1.8f;

  // Takes the renderer's own material. Throws a scene-authoring error when the node
  // has no MeshRenderer.
  void start() override;

  // Starts the covering ramp Nahoru(0, 1) and returns at once.
  void KouleUP();
  // Starts the clearing ramp Dolu(1, 0) and returns at once.
  void KouleDown();
  // The ramp under its two names.
  host::TimedRoutine Nahoru(float start, float end);
  host::TimedRoutine Dolu(float start, float end);

  // Run-time: the renderer's own material whose alpha the ramps change (taken at start,
  // or at the first ramp when one is asked for before start).
  host::render::Material& material();
  // Its alpha now.
  float alpha() { return material().color.w; }

 private:
  void write_alpha(float alpha);
  host::Ref<host::render::MeshRenderer> renderer_;
};

}  // namespace rehabvr::placement
