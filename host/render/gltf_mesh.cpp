// Mesh assets from glTF 2.0 files (tinygltf).
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <tiny_gltf.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "host/render/mesh.hpp"

namespace rehabvr::host::render {

namespace {

struct Reader {
  const tinygltf::Model& model;
  const std::string& path;

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(fmt::format("cannot read the mesh {}: {}", path, why));
  }

  const tinygltf::Accessor& accessor(int index) const {
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) fail(fmt::format("no accessor {}", index));
    return model.accessors[static_cast<std::size_t>(index)];
  }

  // Component `c` of element `i` of an accessor, as a float (normalised integers scaled to 0..1).
  template <class F>
  void each(const tinygltf::Accessor& a, int components, F f) const {
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(model.bufferViews.size()))
      fail("an accessor without data");
    const auto& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) fail("a buffer view without buffer");
    const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const int ncomp = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    if (csize <= 0 || ncomp < components) fail("an accessor of an unexpected type");
    const std::size_t elem = static_cast<std::size_t>(csize) * static_cast<std::size_t>(ncomp);
    const std::size_t stride = view.byteStride ? view.byteStride : elem;
    const std::size_t start = view.byteOffset + a.byteOffset;
    if (a.count > 0 && (start + (a.count - 1) * stride + elem > buffer.size() ||
                        a.byteOffset + (a.count - 1) * stride + elem > view.byteLength))
      fail("an accessor reaches past its buffer");
    for (std::size_t i = 0; i < a.count; ++i) {
      const unsigned char* p = buffer.data() + start + i * stride;
      float v[4] = {0, 0, 0, 0};
      for (int c = 0; c < components; ++c) {
        const unsigned char* q = p + c * csize;
        switch (a.componentType) {
          case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v[c], q, 4); break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v[c] = a.normalized ? *q / 255.0f : *q; break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t s;
            std::memcpy(&s, q, 2);
            v[c] = a.normalized ? s / 65535.0f : s;
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t s;
            std::memcpy(&s, q, 4);
            v[c] = static_cast<float>(s);
            break;
          }
          default: fail("an accessor of an unsupported component type");
        }
      }
      f(i, v);
    }
  }

  std::vector<std::uint32_t> indices(const tinygltf::Accessor& a) const {
    std::vector<std::uint32_t> out(a.count);
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) fail("float indices");
    // Integer indices read exactly (UNSIGNED_INT beyond 2^24 would lose bits through float).
    const auto& view = model.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer)).data;
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const std::size_t stride = view.byteStride ? view.byteStride : static_cast<std::size_t>(csize);
    const std::size_t start = view.byteOffset + a.byteOffset;
    if (a.count > 0 && start + (a.count - 1) * stride + static_cast<std::size_t>(csize) > buffer.size())
      fail("an index accessor reaches past its buffer");
    for (std::size_t i = 0; i < a.count; ++i) {
      const unsigned char* q = buffer.data() + start + i * stride;
      std::uint32_t v = 0;
      if (csize == 1)
        v = *q;
      else if (csize == 2) {
        std::uint16_t s;
        std::memcpy(&s, q, 2);
        v = s;
      } else
        std::memcpy(&v, q, 4);
      out[i] = v;
    }
    return out;
  }

  void add_mesh(int mesh_index, const glm::mat4& transform, MeshData& out) const {
    if (mesh_index < 0 || mesh_index >= static_cast<int>(model.meshes.size()))
      fail(fmt::format("no mesh {}", mesh_index));
    // glTF is right-handed (+Y up, +Z forward, -X right); the scene is left-handed with +X
    // right, so X is mirrored.
    const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
    const glm::mat4 m = mirror * transform;
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (const auto& prim : model.meshes[static_cast<std::size_t>(mesh_index)].primitives) {
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) continue;
      const auto& pa = accessor(pos->second);
      const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
      out.vertices.resize(base + pa.count);
      each(pa, 3, [&](std::size_t i, const float* v) {
        out.vertices[base + i].position = glm::vec3(m * glm::vec4(v[0], v[1], v[2], 1.0f));
      });
      bool has_normals = false;
      if (auto n = prim.attributes.find("NORMAL");
          n != prim.attributes.end() && accessor(n->second).count == pa.count) {
        has_normals = true;
        each(accessor(n->second), 3, [&](std::size_t i, const float* v) {
          out.vertices[base + i].normal = glm::normalize(nm * glm::vec3(v[0], v[1], v[2]));
        });
      }
      if (auto t = prim.attributes.find("TEXCOORD_0");
          t != prim.attributes.end() && accessor(t->second).count == pa.count)
        each(accessor(t->second), 2, [&](std::size_t i, const float* v) { out.vertices[base + i].uv = {v[0], v[1]}; });
      MeshPart part;
      if (prim.indices >= 0) {
        part.indices = indices(accessor(prim.indices));
        for (auto& i : part.indices) {
          if (i >= pa.count) fail("an index past the vertices");
          i += base;
        }
      } else {
        for (std::uint32_t i = 0; i < pa.count; ++i) part.indices.push_back(base + i);
      }
      part.indices.resize(part.indices.size() / 3 * 3);
      for (std::size_t i = 0; i < part.indices.size(); i += 3) std::swap(part.indices[i + 1], part.indices[i + 2]);
      if (!has_normals) {  // flat normals from the faces
        for (std::size_t i = 0; i < part.indices.size(); i += 3) {
          auto& a = out.vertices[part.indices[i]];
          auto& b = out.vertices[part.indices[i + 1]];
          auto& c = out.vertices[part.indices[i + 2]];
          glm::vec3 n = glm::cross(b.position - a.position, c.position - a.position);
          if (glm::length(n) > 0) n = glm::normalize(n);
          a.normal = b.normal = c.normal = n;
        }
      }
      if (prim.material >= 0 && prim.material < static_cast<int>(model.materials.size())) {
        const auto& f = model.materials[static_cast<std::size_t>(prim.material)].pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) part.color = glm::vec4(f[0], f[1], f[2], f[3]);
      }
      out.parts.push_back(std::move(part));
    }
  }

  void add_node(int node_index, const glm::mat4& parent, MeshData& out, int depth) const {
    if (node_index < 0 || node_index >= static_cast<int>(model.nodes.size()))
      fail(fmt::format("no node {}", node_index));
    if (depth > 64) fail("nodes nested too deep (a cycle?)");
    const auto& n = model.nodes[static_cast<std::size_t>(node_index)];
    glm::mat4 local(1.0f);
    if (n.matrix.size() == 16) {
      for (int i = 0; i < 16; ++i) glm::value_ptr(local)[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    } else {
      if (n.translation.size() == 3)
        local = glm::translate(local, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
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

std::shared_ptr<Mesh> Mesh::from_gltf(const std::string& path) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  const bool binary = path.size() >= 4 &&
                      (path.compare(path.size() - 4, 4, ".glb") == 0 || path.compare(path.size() - 4, 4, ".GLB") == 0);
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                         : loader.LoadASCIIFromFile(&model, &err, &warn, path);
  if (!ok)
    throw std::runtime_error(fmt::format("cannot read the mesh {}: {}", path, err.empty() ? "not a glTF file" : err));
  Reader r{model, path};
  MeshData data;
  if (!model.scenes.empty()) {
    const int s =
        model.defaultScene >= 0 && model.defaultScene < static_cast<int>(model.scenes.size()) ? model.defaultScene : 0;
    for (int n : model.scenes[static_cast<std::size_t>(s)].nodes) r.add_node(n, glm::mat4(1.0f), data, 0);
  } else {
    for (int i = 0; i < static_cast<int>(model.meshes.size()); ++i) r.add_mesh(i, glm::mat4(1.0f), data);
  }
  std::size_t triangles = 0;
  for (const auto& p : data.parts) triangles += p.indices.size() / 3;
  if (triangles == 0) r.fail("it holds no triangles");
  data.compute_bounds();
  return std::make_shared<Mesh>(std::move(data));
}

}  // namespace rehabvr::host::render
