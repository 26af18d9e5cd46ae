#pragma once
// Meshes: triangle lists in the node's local space. The primitive shapes are made in
// code; a Mesh asset holds a mesh read from a glTF 2.0 file (.gltf or .glb).
//
// Primitive shapes, before MeshRenderer::size scales them (all centred on the origin):
//   Box       1 x 1 x 1 cube
//   Sphere    diameter 1
//   Capsule   diameter 1, height 2 along +Y (half spheres at both ends)
//   Cylinder  diameter 1, height 2 along +Y, closed
//   Plane     1 x 1 in the XZ plane, facing +Y
//   Quad      1 x 1 in the XY plane, facing -Z (seen by a camera looking along +Z)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "host/assets.hpp"
#include "host/registry.hpp"
#include "host/render/texture.hpp"

namespace rehabvr::host::render {

enum class PrimitiveType { Box, Sphere, Capsule, Cylinder, Plane, Quad };

struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  glm::vec2 uv{0.0f};
};

// One part of a mesh: triangles (three indices each) drawn with one colour factor
// (a glTF part's base colour; white for primitives), multiplied with the material's colour,
// and a glTF part's own base colour texture, drawn when the material has no main texture.
struct MeshPart {
  std::vector<std::uint32_t> indices;
  glm::vec4 color{1.0f};
  std::shared_ptr<Texture> texture;
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<MeshPart> parts;
  glm::vec3 bounds_min{0.0f};
  glm::vec3 bounds_max{0.0f};
  void compute_bounds();
};

// Triangles of a primitive shape (see above).
MeshData make_primitive(PrimitiveType type);

class Mesh : public Asset {
 public:
  static constexpr const char* kTypeName = "Mesh";
  static void bind(Binder<Mesh>&) {}

  Mesh() = default;
  explicit Mesh(MeshData data) : data_(std::move(data)) {}
  // Reads every triangle primitive of every mesh of the file's default scene (or of every
  // mesh when it has no scene), with the node transforms applied, each with its
  // material's base colour and base colour texture. Throws std::runtime_error naming the
  // file when it cannot be read, holds no triangles or points outside its data.
  static std::shared_ptr<Mesh> from_gltf(const std::string& path);

  const MeshData& data() const { return data_; }

 private:
  MeshData data_;
};

}  // namespace rehabvr::host::render

namespace rehabvr::host {
template <>
struct EnumNames<render::PrimitiveType> {
  static constexpr std::array<std::pair<const char*, render::PrimitiveType>, 6> values{
      {{"Box", render::PrimitiveType::Box},
       {"Sphere", render::PrimitiveType::Sphere},
       {"Capsule", render::PrimitiveType::Capsule},
       {"Cylinder", render::PrimitiveType::Cylinder},
       {"Plane", render::PrimitiveType::Plane},
       {"Quad", render::PrimitiveType::Quad}}};
};
}  // namespace rehabvr::host
