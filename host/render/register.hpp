#pragma once
// Registration of the rendering components (MeshRenderer, LineRenderer, Camera) and
// assets (Material, Texture, Mesh) with a registry, and of the asset files they read:
// pictures (.png, .jpg, .jpeg) as textures, glTF files (.gltf, .glb) as meshes.
namespace rehabvr::host {
class Registry;
}

namespace rehabvr::host::render {
void register_render_components(Registry& registry);
}  // namespace rehabvr::host::render
