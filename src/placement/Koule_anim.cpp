/*
 * Ramps the alpha of one renderer's material up or down. Both directions share AlphaRamp and
 * write_alpha, and material() finds the renderer on first use, so a ramp may be asked for before
 * start has run.
 */
#include "placement/Koule_anim.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/scene_node.hpp"
#include "placement/AlphaRamp.hpp"

namespace rehabvr::placement {

void Koule_anim::bind(host::Binder<Koule_anim>& b) {
  b.field("cas", &Koule_anim::cas).op("KouleUP", &Koule_anim::KouleUP).op("KouleDown", &Koule_anim::KouleDown);
}

void Koule_anim::start() { (void)material(); }

host::render::Material& Koule_anim::material() {
  if (!renderer_) {
    auto* r = node().get_component<host::render::MeshRenderer>();
    if (!r) throw host::AuthoringError(fmt::format("{}: the fade sphere's node has no MeshRenderer", describe()));
    renderer_ = host::Ref<host::render::MeshRenderer>(r);
  }
  return renderer_->material();
}

// Resolving the material first makes a missing renderer throw to the caller instead of inside the
// routine.
void Koule_anim::KouleUP() {
  (void)material();
  start_routine("Nahoru", Nahoru(0.0f, 1.0f));
}

void Koule_anim::KouleDown() {
  (void)material();
  start_routine("Dolu", Dolu(1.0f, 0.0f));
}

host::TimedRoutine Koule_anim::Nahoru(float start, float end) {
  // cas is passed by value, so a later change affects only ramps started afterwards.
  return AlphaRamp(
      *this, [this](float a) { write_alpha(a); }, start, end, cas, "Nahoru");
}

host::TimedRoutine Koule_anim::Dolu(float start, float end) {
  return AlphaRamp(
      *this, [this](float a) { write_alpha(a); }, start, end, cas, "Dolu");
}

void Koule_anim::write_alpha(float alpha) { material().color.w = alpha; }

}  // namespace rehabvr::placement
