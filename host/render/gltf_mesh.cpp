// Mesh assets from glTF 2.0 files (tinygltf).
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <tiny_gltf.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "host/render/mesh.hpp"
#include "host/render/texture.hpp"

namespace rehabvr::host::render {

namespace {

// Walks a loaded model and appends its geometry to one MeshData: add_node places meshes, add_mesh
// reads them through span, each and indices, and texture makes the pictures. It holds only
// references, so the model, path and image list must outlive it. The methods are const, yet
// texture fills the caller's image list through its reference. Bad data ends in fail, which throws
// and leaves the output partly filled.
struct Reader {
  const tinygltf::Model& model;
  const std::string& path;
  std::vector<std::shared_ptr<Texture>>& images;  // per image of the file, once made

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(fmt::format("cannot read the mesh {}: {}", path, why));
  }

  const tinygltf::Accessor& accessor(int index) const {
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) fail(fmt::format("no accessor {}", index));
    return model.accessors[static_cast<std::size_t>(index)];
  }

  // Where an accessor's elements lie: `count` elements of `elem` bytes, `stride` apart,
  // from `first` on. Every offset and length the file gives is checked against the view
  // and the view against its buffer without any sum that could wrap, so an offset near
  // 2^64 is refused like any other that reaches past the data.
  struct Span {
    const unsigned char* first = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;
    // Bytes of one component, not of a whole element.
    int csize = 0;
  };

  // Whether `count` elements of `elem` bytes, `stride` apart, from `offset` on lie within
  // `size` bytes.
  static bool fits(std::size_t offset, std::size_t count, std::size_t stride, std::size_t elem, std::size_t size) {
    // An empty run may start right at the end, but not beyond it.
    if (count == 0) return offset <= size;
    // The first test keeps size - elem from wrapping in the second.
    if (elem > size || offset > size - elem) return false;
    const std::size_t room = size - elem - offset;  // how far past `offset` the last element may start
    // For 36 bytes with elements of 12, stride 12 and offset 0, room is 24 and 24 / 12 = 2, so
    // count - 1 may be 2 and three elements fit. A stride of 0 is let through before the division.
    return stride == 0 || count - 1 <= room / stride;
  }

  // Resolves accessor, view and buffer in turn and returns a pointer into the model's own data,
  // valid only while the model lives. `components` is the least number needed; `what` names the
  // data in error messages.
  Span span(const tinygltf::Accessor& a, int components, const char* what) const {
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(model.bufferViews.size()))
      fail(fmt::format("{} without data", what));
    const auto& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) fail("a buffer view without buffer");
    const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const int ncomp = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    // An accessor with more components than asked for passes, and the surplus is skipped when
    // reading: four-component data can serve where three are wanted.
    if (csize <= 0 || ncomp < components) fail(fmt::format("{} of an unexpected type", what));
    const std::size_t elem = static_cast<std::size_t>(csize) * static_cast<std::size_t>(ncomp);
    // A byteStride of 0 means the elements are tightly packed.
    const std::size_t stride = view.byteStride ? view.byteStride : elem;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
      fail(fmt::format("a buffer view reaches past its buffer ({} bytes from byte {} of {})", view.byteLength,
                       view.byteOffset, buffer.size()));
    if (!fits(a.byteOffset, a.count, stride, elem, view.byteLength))
      fail(fmt::format("{} reaches past its buffer view ({} elements from byte {} of {})", what, a.count, a.byteOffset,
                       view.byteLength));
    return Span{buffer.data() + view.byteOffset + a.byteOffset, a.count, stride, csize};
  }

  // Component `c` of element `i` of an accessor, as a float (normalised integers scaled to 0..1).
  template <class F>
  void each(const tinygltf::Accessor& a, int components, F f) const {
    // The span is checked for the whole accessor first, so the loops below need no bounds test of
    // their own.
    const Span s = span(a, components, "an accessor");
    for (std::size_t i = 0; i < s.count; ++i) {
      const unsigned char* p = s.first + i * s.stride;
      float v[4] = {0, 0, 0, 0};
      for (int c = 0; c < components; ++c) {
        // Values are copied out with memcpy because an offset from the file need not be aligned
        // for the type.
        const unsigned char* q = p + c * s.csize;
        switch (a.componentType) {
          case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v[c], q, 4); break;
          // Normalised, 255 gives 1.0 and 51 gives 0.2; otherwise the number is kept as it is.
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v[c] = a.normalized ? *q / 255.0f : *q; break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t u;
            std::memcpy(&u, q, 2);
            v[c] = a.normalized ? u / 65535.0f : u;
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t u;
            std::memcpy(&u, q, 4);
            v[c] = static_cast<float>(u);
            break;
          }
          default: fail("an accessor of an unsupported component type");
        }
      }
      f(i, v);
    }
  }

  std::vector<std::uint32_t> indices(const tinygltf::Accessor& a) const {
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) fail("float indices");
    // Integer indices read exactly (UNSIGNED_INT beyond 2^24 would lose bits through float).
    const Span s = span(a, 1, "an index accessor");
    std::vector<std::uint32_t> out(s.count);
    for (std::size_t i = 0; i < s.count; ++i) {
      const unsigned char* q = s.first + i * s.stride;
      std::uint32_t v = 0;
      if (s.csize == 1)
        v = *q;
      else if (s.csize == 2) {
        std::uint16_t u;
        std::memcpy(&u, q, 2);
        v = u;
      } else
        std::memcpy(&v, q, 4);
      out[i] = v;
    }
    return out;
  }

  // Appends one MeshPart per usable triangle primitive, with `transform` baked into the vertices.
  // Parts share one vertex array, so a mesh placed by two nodes is stored twice.
  void add_mesh(int mesh_index, const glm::mat4& transform, MeshData& out) const {
    if (mesh_index < 0 || mesh_index >= static_cast<int>(model.meshes.size()))
      fail(fmt::format("no mesh {}", mesh_index));
    // glTF is right-handed (+Y up, +Z forward, -X right); the scene is left-handed with +X
    // right, so X is mirrored.
    const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
    // The mirror is applied last, after the node transforms, which are composed in the file's own
    // handedness: a placed point (2, 1, 3) ends at (-2, 1, 3).
    const glm::mat4 m = mirror * transform;
    // The inverse transpose keeps normals perpendicular to their surface under uneven scale, where
    // the matrix itself would tilt them.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (const auto& prim : model.meshes[static_cast<std::size_t>(mesh_index)].primitives) {
      // A mode of -1 means the file gave none, which glTF takes as triangles. Points, lines,
      // strips and fans are skipped without an error.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) continue;
      const auto& pa = accessor(pos->second);
      span(pa, 3, "an accessor");  // checked before the vertices are made
      // The subtraction cannot wrap, since this same test has kept the vertex count within 32 bits
      // for earlier primitives. It also keeps base + i below from overflowing.
      if (pa.count > std::numeric_limits<std::uint32_t>::max() - out.vertices.size())
        fail("more vertices than 32-bit indices reach");
      // First vertex of this primitive in the shared array: after a primitive of 24 vertices, the
      // next one's index 0 becomes 24.
      const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
      out.vertices.resize(out.vertices.size() + pa.count);
      each(pa, 3, [&](std::size_t i, const float* v) {
        out.vertices[base + i].position = glm::vec3(m * glm::vec4(v[0], v[1], v[2], 1.0f));
      });
      bool has_normals = false;
      // Normals are used only when there is one per position; otherwise they are treated as absent
      // and computed from the faces below.
      if (auto n = prim.attributes.find("NORMAL");
          n != prim.attributes.end() && accessor(n->second).count == pa.count) {
        has_normals = true;
        each(accessor(n->second), 3, [&](std::size_t i, const float* v) {
          out.vertices[base + i].normal = glm::normalize(nm * glm::vec3(v[0], v[1], v[2]));
        });
      }
      // With a missing or mismatched set, uv stays as the resize made it.
      if (auto t = prim.attributes.find("TEXCOORD_0");
          t != prim.attributes.end() && accessor(t->second).count == pa.count)
        each(accessor(t->second), 2, [&](std::size_t i, const float* v) { out.vertices[base + i].uv = {v[0], v[1]}; });
      MeshPart part;
      if (prim.indices >= 0) {
        part.indices = indices(accessor(prim.indices));
        for (auto& i : part.indices) {
          // Compared before base is added, because the file's indices count from this primitive's
          // own first vertex. Once shifted, a bad index could no longer be told by pa.count.
          if (i >= pa.count) fail("an index past the vertices");
          i += base;
        }
      } else {
        // Without indices the vertices are taken in order, three to a triangle.
        for (std::uint32_t i = 0; i < pa.count; ++i) part.indices.push_back(base + i);
      }
      // Drops one or two leftover indices, 8 becoming 6, so that i + 1 and i + 2 stay in range in
      // the loops below.
      part.indices.resize(part.indices.size() / 3 * 3);
      // Mirroring X turns the triangles over. For corners (0,0,0), (1,0,0), (0,1,0) the cross
      // product of the edges points to +Z, but to -Z once mirrored; swapping the last two corners
      // brings it back to +Z. This must come before the flat normals, which use that product.
      for (std::size_t i = 0; i < part.indices.size(); i += 3) std::swap(part.indices[i + 1], part.indices[i + 2]);
      if (!has_normals) {  // flat normals from the faces
        for (std::size_t i = 0; i < part.indices.size(); i += 3) {
          auto& a = out.vertices[part.indices[i]];
          auto& b = out.vertices[part.indices[i + 1]];
          auto& c = out.vertices[part.indices[i + 2]];
          glm::vec3 n = glm::cross(b.position - a.position, c.position - a.position);
          // A triangle without area has a zero cross product; it is left at zero, as normalising
          // would divide by zero.
          if (glm::length(n) > 0) n = glm::normalize(n);
          // Where triangles share a vertex, the last one written sets its normal.
          a.normal = b.normal = c.normal = n;
        }
      }
      // A primitive without a valid material keeps the part's default colour and no texture.
      if (prim.material >= 0 && prim.material < static_cast<int>(model.materials.size())) {
        const auto& pbr = model.materials[static_cast<std::size_t>(prim.material)].pbrMetallicRoughness;
        const auto& f = pbr.baseColorFactor;
        if (f.size() == 4) part.color = glm::vec4(f[0], f[1], f[2], f[3]);
        // The base colour texture on the first set of texture coordinates (the only set read).
        if (pbr.baseColorTexture.index >= 0 && pbr.baseColorTexture.texCoord == 0)
          part.texture = texture(pbr.baseColorTexture.index);
      }
      out.parts.push_back(std::move(part));
    }
  }

  // The picture of a texture of the file, made once per image however many parts use it.
  std::shared_ptr<Texture> texture(int index) const {
    // Only the upper bound is tested here, because add_mesh calls this with an index of 0 or more.
    if (index >= static_cast<int>(model.textures.size())) fail(fmt::format("no texture {}", index));
    const int source = model.textures[static_cast<std::size_t>(index)].source;
    if (source < 0 || source >= static_cast<int>(model.images.size()))
      fail(fmt::format("the texture {} has no image", index));
    // A reference into the list, so assigning `made` below stores the texture for later parts. The
    // list has one slot per image of the model, which makes the check on `source` cover it too.
    auto& made = images[static_cast<std::size_t>(source)];
    if (made) return made;
    const tinygltf::Image& image = model.images[static_cast<std::size_t>(source)];
    // tinygltf expands every picture to RGBA, 8 or 16 bits a channel.
    const std::size_t texels = static_cast<std::size_t>(std::max(image.width, 0)) * std::max(image.height, 0);
    const std::size_t bytes = image.bits == 16 ? 2 : 1;
    // The exact size match is what lets the copy below run without bounds tests: a 2 x 2 picture
    // must hold 16 bytes at 8 bits, or 32 at 16 bits.
    if (texels == 0 || image.component != 4 || (image.bits != 8 && image.bits != 16) ||
        image.image.size() != texels * 4 * bytes)
      fail(fmt::format("the image {} ({}) holds no picture that can be read", source,
                       image.uri.empty() ? image.name : image.uri));
    std::vector<std::uint8_t> rgba(texels * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      if (bytes == 1) {
        rgba[i] = image.image[i];
      } else {
        std::uint16_t v;
        std::memcpy(&v, image.image.data() + 2 * i, 2);
        // Keeps the high byte of a 16-bit channel: 0x80FF becomes 0x80.
        rgba[i] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    made = std::make_shared<Texture>(image.width, image.height, std::move(rgba));
    made->set_asset_name(fmt::format("{} (image {})", path, source));
    return made;
  }

  // Goes depth first, handing each node's world transform down to its children, and adds the
  // node's mesh on the way.
  void add_node(int node_index, const glm::mat4& parent, MeshData& out, int depth) const {
    if (node_index < 0 || node_index >= static_cast<int>(model.nodes.size()))
      fail(fmt::format("no node {}", node_index));
    // Roots start at depth 0. The limit ends the recursion when a node is its own descendant,
    // which would otherwise exhaust the stack.
    if (depth > 64) fail("nodes nested too deep (a cycle?)");
    const auto& n = model.nodes[static_cast<std::size_t>(node_index)];
    glm::mat4 local(1.0f);
    // A full matrix takes the place of translation, rotation and scale. Both glTF and glm store it
    // column by column, so the 16 numbers are copied in order.
    if (n.matrix.size() == 16) {
      for (int i = 0; i < 16; ++i) glm::value_ptr(local)[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    } else {
      // Built as translation * rotation * scale, so a point is scaled first and moved last, as
      // glTF requires. An absent part leaves the identity.
      if (n.translation.size() == 3)
        local = glm::translate(local, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
      // glTF stores a quaternion as x, y, z, w, while glm's constructor takes w first.
      if (n.rotation.size() == 4)
        local *= glm::mat4_cast(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                          static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
      if (n.scale.size() == 3) local = glm::scale(local, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
    }
    const glm::mat4 world = parent * local;
    if (n.mesh >= 0) add_mesh(n.mesh, world, out);
    for (int c : n.children) add_node(c, world, out, depth + 1);
  }
};

}  // namespace

// Loads the file, flattens its nodes into one MeshData and returns a mesh that no longer needs the
// model. A file that cannot be loaded, is inconsistent or has no triangles throws
// std::runtime_error with the path.
std::shared_ptr<Mesh> Mesh::from_gltf(const std::string& path) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  // Only these two spellings of the ending select the binary loader; other paths are read as JSON
  // glTF.
  const bool binary = path.size() >= 4 &&
                      (path.compare(path.size() - 4, 4, ".glb") == 0 || path.compare(path.size() - 4, 4, ".GLB") == 0);
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                         : loader.LoadASCIIFromFile(&model, &err, &warn, path);
  if (!ok)
    throw std::runtime_error(fmt::format("cannot read the mesh {}: {}", path, err.empty() ? "not a glTF file" : err));
  // Starts with an empty slot per image, filled as parts ask for them, so images no part uses are
  // not converted. The parts share ownership of their textures, which therefore survive this list.
  std::vector<std::shared_ptr<Texture>> images(model.images.size());
  Reader r{model, path, images};
  MeshData data;
  if (!model.scenes.empty()) {
    // A missing or out-of-range default scene falls back to the first one.
    const int s =
        model.defaultScene >= 0 && model.defaultScene < static_cast<int>(model.scenes.size()) ? model.defaultScene : 0;
    for (int n : model.scenes[static_cast<std::size_t>(s)].nodes) r.add_node(n, glm::mat4(1.0f), data, 0);
  } else {
    // Without a scene there are no root nodes to start from, so each mesh is added once,
    // untransformed apart from the mirror.
    for (int i = 0; i < static_cast<int>(model.meshes.size()); ++i) r.add_mesh(i, glm::mat4(1.0f), data);
  }
  std::size_t triangles = 0;
  for (const auto& p : data.parts) triangles += p.indices.size() / 3;
  // Reached, for example, when the skipped primitives were the only ones in the file.
  if (triangles == 0) r.fail("it holds no triangles");
  // Done last, when the vertices of all parts are in place.
  data.compute_bounds();
  return std::make_shared<Mesh>(std::move(data));
}

}  // namespace rehabvr::host::render
