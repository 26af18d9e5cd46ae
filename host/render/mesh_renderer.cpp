/*
 * Gives a renderer its private material copy on demand, picks the material to draw, and warns
 * about shapes too flat to be seen. The private copy counts as current only while sharedMaterial
 * is the one it was made from. After another one is assigned, drawn_material() returns that one
 * until material() copies it.
 */
#include "host/render/mesh_renderer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "host/config_check.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host::render {

void MeshRenderer::bind(Binder<MeshRenderer>& b) {
  b.field("mesh", &MeshRenderer::mesh)
      .field("meshFile", &MeshRenderer::meshFile)
      .field("center", &MeshRenderer::center)
      .field("size", &MeshRenderer::size)
      .field("sharedMaterial", &MeshRenderer::sharedMaterial);
}

Material& MeshRenderer::material() {
  if (!has_own_material()) {
    // The copy holds the same texture pointers, so the Texture objects themselves stay shared.
    own_ = sharedMaterial ? std::make_shared<Material>(*sharedMaterial) : std::make_shared<Material>();
    own_->set_asset_name((sharedMaterial ? sharedMaterial->asset_name() : std::string("Default")) + " (Instance)");
    // With no shared material both pointers are null and compare equal, so the default copy stays
    // current.
    own_source_ = sharedMaterial;
  }
  return *own_;
}

void MeshRenderer::check(ConfigCheck& c) const {
  // The shape's own extent along each axis before `size`: a Plane is flat along Y, a Quad along Z.
  glm::vec3 extent(1.0f);
  if (meshFile)
    extent = meshFile->data().bounds_max - meshFile->data().bounds_min;
  else if (mesh == PrimitiveType::Plane)
    extent.y = 0.0f;
  else if (mesh == PrimitiveType::Quad)
    extent.z = 0.0f;
  // Counts the axes with a finite extent other than zero. A Quad of size [2, 3, 1] has 2 and
  // passes; one of size [2, 0, 1] has 1 and is warned about.
  const auto extended = [](glm::vec3 v) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += std::isfinite(v[i]) && v[i] != 0.0f;
    return n;
  };
  std::string shape = "the mesh " + (meshFile ? meshFile->asset_name() : std::string());
  if (!meshFile)
    for (const auto& [name, value] : EnumNames<PrimitiveType>::values)
      if (value == mesh) shape = std::string("a ") + name;
  if (extended(extent * size) < 2)
    return c.warning("size", fmt::format("{} of size [{}, {}, {}] draws nothing: it has no extent along two of its "
                                         "axes",
                                         shape, size.x, size.y, size.z));
  // Looked at only once the size alone has passed, so the warning names the node's scale just when
  // that is the cause.
  const glm::vec3 scale = node().lossy_scale();
  if (extended(extent * size * scale) < 2)
    c.warning("size", fmt::format("{} of size [{}, {}, {}] on a node scaled to [{}, {}, {}] draws nothing: it has no "
                                  "extent along two of its axes",
                                  shape, size.x, size.y, size.z, scale.x, scale.y, scale.z));
}

const Material* MeshRenderer::drawn_material() const {
  if (has_own_material()) return own_.get();
  return sharedMaterial.get();
}

}  // namespace rehabvr::host::render
