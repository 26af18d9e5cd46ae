/*
 * Turns the head's presence in boundary volumes into light and sound. AddTrigger and RemoveTrigger
 * only change slots in boundaryBools; update reads them and acts. Alpha is written just when lit_
 * changes, while the sound is checked on every update so that it can start again. start has to
 * come first, as it gives source the clip that update plays.
 */
#include "scene_scripts/BoundaryController.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "host/log.hpp"
#include "host/render/mesh_renderer.hpp"
#include "platform/GlobalsManager.hpp"

namespace rehabvr::scene_scripts {

void BoundaryController::bind(host::Binder<BoundaryController>& b) {
  b.field("enClip", &BoundaryController::enClip)
      .field("deClip", &BoundaryController::deClip)
      .field("csClip", &BoundaryController::csClip)
      .field("uaClip", &BoundaryController::uaClip)
      .field("source", &BoundaryController::source)
      .field("boundaryBools", &BoundaryController::boundaryBools)
      .field("boundaries", &BoundaryController::boundaries)
      .field("clip", &BoundaryController::clip)
      .op("AddTrigger", &BoundaryController::AddTrigger)
      .op("RemoveTrigger", &BoundaryController::RemoveTrigger);
}

void BoundaryController::check(host::ConfigCheck& c) const {
  c.not_empty(boundaryBools, "boundaryBools");
  c.require_each(boundaries, "boundaries");
  // Empty slots are passed over here because require_each already deals with them; this loop looks
  // only for a missing renderer, which would make set_alpha throw at run time.
  for (std::size_t i = 0; i < boundaries.size(); ++i)
    if (const host::SceneNode* b = boundaries.items()[i].get(); b && !b->get_component<host::render::MeshRenderer>())
      c.error(fmt::format("boundaries[{}]", i), fmt::format("the boundary {} has no MeshRenderer", b->path()));
}

void BoundaryController::start() {
  using Language = platform::ConfigurationManager::SimulationLanguage;
  switch (platform::GlobalsManager::ConfigurationManager().ApplicationLanguage()) {
    case Language::Czech: clip = csClip; break;
    case Language::English: clip = enClip; break;
    case Language::German: clip = deClip; break;
    case Language::Ukraine: clip = uaClip; break;
  }
  if (boundaryBools.empty())
    log().warning(fmt::format("{}: boundaryBools is empty, so the boundary never lights", describe()));
  if (!clip)
    log().warning(
        fmt::format("{}: no warning clip for the session language {}", describe(),
                    platform::to_string(platform::GlobalsManager::ConfigurationManager().ApplicationLanguage())));
  // Assigned even when null, replacing whatever clip the source had, so update can test
  // source->clip alone.
  source->clip = clip;
}

// Slots are not tied to particular volumes; only the number set matters. With two slots, entering
// A and B sets both, and leaving either clears the first, so the boundary stays lit. An entry that
// finds no free slot is not counted.
void BoundaryController::AddTrigger() {
  auto slot = std::find(boundaryBools.begin(), boundaryBools.end(), false);
  if (slot != boundaryBools.end()) *slot = true;
}

void BoundaryController::RemoveTrigger() {
  auto slot = std::find(boundaryBools.begin(), boundaryBools.end(), true);
  if (slot != boundaryBools.end()) *slot = false;
}

void BoundaryController::set_alpha(float alpha) {
  for (const auto& boundary : boundaries) {
    auto* renderer = boundary->get_component<host::render::MeshRenderer>();
    if (!renderer) throw host::AuthoringError(fmt::format("the boundary {} has no MeshRenderer", boundary->path()));
    // The renderer's own material: other objects sharing the asset keep their colour.
    renderer->material().color.w = alpha;
  }
}

void BoundaryController::update() {
  const bool inside = std::find(boundaryBools.begin(), boundaryBools.end(), true) != boundaryBools.end();
  if (inside) {
    if (!lit_) {
      // Set before set_alpha, which can throw, so a later update does not repeat the failed
      // attempt.
      lit_ = true;
      set_alpha(kLitAlpha);
    }
    // Without a clip the source never plays: it is told once while lit (start warned).
    if (!source->is_playing() && (source->clip || !played_without_clip_)) {
      // Remembers a silent Play so that the next updates skip it; a clip assigned later still
      // plays, because the condition tests the clip first.
      played_without_clip_ = !source->clip;
      source->Play();
    }
  } else if (lit_) {
    set_alpha(kDarkAlpha);
    source->Stop();
    lit_ = false;
    // Cleared with lit_, so the next time the head enters, the source is told to play once more
    // even without a clip.
    played_without_clip_ = false;
  }
}

}  // namespace rehabvr::scene_scripts
