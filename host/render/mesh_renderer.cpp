#include "host/render/mesh_renderer.hpp"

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
    own_ = sharedMaterial ? std::make_shared<Material>(*sharedMaterial) : std::make_shared<Material>();
    own_->set_asset_name((sharedMaterial ? sharedMaterial->asset_name() : std::string("Default")) + " (Instance)");
    own_source_ = sharedMaterial;
  }
  return *own_;
}

const Material* MeshRenderer::drawn_material() const {
  if (has_own_material()) return own_.get();
  return sharedMaterial.get();
}

}  // namespace rehabvr::host::render
