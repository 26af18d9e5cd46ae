/*
 * Tells a registry which asset and component types belong to rendering, and which loader reads a
 * file with a given extension.
 */
#include "host/render/register.hpp"

#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/line_renderer.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/texture.hpp"

namespace rehabvr::host::render {

void register_render_components(Registry& registry) {
  registry.add_asset<Texture>();
  registry.add_asset<Material>();
  registry.add_asset<Mesh>();
  registry.add_component<MeshRenderer>();
  registry.add_component<LineRenderer>();
  registry.add_component<Camera>();
  // The loaders capture nothing, so they don't depend on the loop variable `ext`. Each one gets
  // the file's path and returns the asset made from it.
  for (const char* ext : {".png", ".jpg", ".jpeg"})
    registry.add_asset_file_type(ext, [](const std::string& path) { return Texture::from_file(path); });
  for (const char* ext : {".gltf", ".glb"})
    registry.add_asset_file_type(ext, [](const std::string& path) { return Mesh::from_gltf(path); });
}

}  // namespace rehabvr::host::render
