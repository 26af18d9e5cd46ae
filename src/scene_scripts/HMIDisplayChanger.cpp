/*
 * Puts one texture of a list at a time on the node's mesh renderer. start() shows entry 0 and
 * nextDisplay() advances by one; both go through show(), which does the lookups that can fail
 * before it changes the material.
 */
#include "scene_scripts/HMIDisplayChanger.hpp"

#include <fmt/format.h>

#include "host/render/mesh_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scene_scripts {

void HMIDisplayChanger::bind(host::Binder<HMIDisplayChanger>& b) {
  b.field("displayTextures", &HMIDisplayChanger::displayTextures).op("nextDisplay", &HMIDisplayChanger::nextDisplay);
}

void HMIDisplayChanger::show(int index) {
  const auto& texture = displayTextures[index];  // checked
  auto* renderer = node().get_component<host::render::MeshRenderer>();
  if (!renderer) throw host::AuthoringError("the node has no MeshRenderer to show the display on");
  host::render::Material& material = renderer->material();
  material.mainTexture = texture;
  material.SetTexture(kEmissionMap, texture);
}

void HMIDisplayChanger::check(host::ConfigCheck& c) const {
  if (displayTextures.empty()) c.error("displayTextures", "the list is empty; the first picture is shown at start");
  if (!node().get_component<host::render::MeshRenderer>())
    c.error("", "the node has no MeshRenderer to show the display on");
}

void HMIDisplayChanger::start() {
  step = 0;
  show(0);
}

// With three textures, step 2 is the last: 2 + 1 >= 3 throws and the picture stays. There is no
// wrap back to the first.
void HMIDisplayChanger::nextDisplay() {
  // Checked before the step moves on, so that step always names a texture.
  if (step + 1 >= displayTextures.count())
    throw host::AuthoringError(
        fmt::format("nextDisplay past the last of the {} displayTextures (step {})", displayTextures.count(), step));
  // Shown before step is raised, so if show() throws, step keeps its old value.
  show(step + 1);
  step += 1;
}

}  // namespace rehabvr::scene_scripts
