#pragma once
// Draws a mesh (a primitive shape or a glTF mesh) at its node with a material.
//
// `sharedMaterial` is the material asset, shared with every other renderer and scene
// that uses it. material() is the renderer's own material: a copy of the shared one,
// made on its first use through the renderer, so fading or recolouring one object
// never changes another. From then on the renderer draws its own copy, until a
// different shared material is assigned (the next material() copies that one).
#include <memory>

#include <glm/glm.hpp>

#include "host/component.hpp"
#include "host/registry.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh.hpp"

namespace rehabvr::host::render {

class MeshRenderer : public Component {
 public:
  static constexpr const char* kTypeName = "MeshRenderer";
  static void bind(Binder<MeshRenderer>& b);

  // The shape drawn when no mesh file is set.
  PrimitiveType mesh = PrimitiveType::Box;
  // A mesh from a glTF file; drawn instead of `mesh` when set.
  std::shared_ptr<Mesh> meshFile;
  // Offset and size of the shape in the node's local space (before the node's scale),
  // so that a node can carry a table top without scaling its children.
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};
  std::shared_ptr<Material> sharedMaterial;

  // The renderer's own material (made on first use; see above). With no shared material
  // it starts as a default white opaque material.
  Material& material();
  bool has_own_material() const { return own_ != nullptr && own_source_ == sharedMaterial; }
  // The material that is drawn: the own copy if there is a current one, else the shared
  // one (nullptr: drawn as default white).
  const Material* drawn_material() const;

  // Warns about a size (with the node's scale) that leaves the shape no extent along two
  // of its axes: nothing is drawn. A shape flat along one axis (a Quad of [w, h, 0], a
  // Plane of [w, 0, d], a Box of [w, h, 0]) is drawn as the flat shape it is.
  void check(ConfigCheck& c) const;

 private:
  std::shared_ptr<Material> own_;
  std::shared_ptr<Material> own_source_;  // the shared material the own copy was made from
};

}  // namespace rehabvr::host::render
