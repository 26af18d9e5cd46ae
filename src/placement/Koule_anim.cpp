#include "placement/Koule_anim.hpp"

#include "placement/AlphaRamp.hpp"

namespace rehabvr::placement {

void Koule_anim::bind(host::Binder<Koule_anim>& b) {
  b.field("cas", &Koule_anim::cas).op("KouleUP", &Koule_anim::KouleUP).op("KouleDown", &Koule_anim::KouleDown);
}

void Koule_anim::start() {}

void Koule_anim::KouleUP() { start_routine("Nahoru", Nahoru(0.0f, 1.0f)); }

void Koule_anim::KouleDown() { start_routine("Dolu", Dolu(1.0f, 0.0f)); }

host::TimedRoutine Koule_anim::Nahoru(float start, float end) {
  return AlphaRamp(*this, [this](float a) { write_alpha(a); }, start, end, cas, "Nahoru");
}

host::TimedRoutine Koule_anim::Dolu(float start, float end) {
  return AlphaRamp(*this, [this](float a) { write_alpha(a); }, start, end, cas, "Dolu");
}

float Koule_anim::alpha() const { return alpha_; }

void Koule_anim::write_alpha(float alpha) { alpha_ = alpha; }

}  // namespace rehabvr::placement
