// A mesh from a glTF file in a picture: its parts in their base colours, where the file puts them.
#include <cstring>

#include "host/render/mesh.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::render::test {
namespace {

using RendererGltf = RenderFixture;

// Two quads side by side at z = 0 (the file's x from 0.1 to 0.5 red, from -0.5 to -0.1
// green), each a primitive with its own material; the data in a .bin file beside.
std::string write_two_quads(const test_support::TempDir& dir) {
  std::vector<float> pos;
  for (float x0 : {0.1f, -0.5f})
    for (auto [dx, y] : {std::pair{0.0f, -0.2f}, {0.4f, -0.2f}, {0.4f, 0.2f}, {0.0f, 0.2f}})
      pos.insert(pos.end(), {x0 + dx, y, 0.0f});
  const std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  std::string bin(pos.size() * 4 + idx.size() * 2, '\0');
  std::memcpy(bin.data(), pos.data(), pos.size() * 4);
  std::memcpy(bin.data() + pos.size() * 4, idx.data(), idx.size() * 2);
  dir.write("two_quads.bin", bin);
  return dir.write("two_quads.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "buffers": [{"uri": "two_quads.bin", "byteLength": 120}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96}, {"buffer": 0, "byteOffset": 96, "byteLength": 24}],
  "accessors": [
    {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 8, "type": "VEC3", "min": [-0.5, -0.2, 0], "max": [0.5, 0.2, 0]},
    {"bufferView": 1, "byteOffset": 0, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 1, "byteOffset": 12, "componentType": 5123, "count": 6, "type": "SCALAR"}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}},
                {"pbrMetallicRoughness": {"baseColorFactor": [0, 1, 0, 1]}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0},
                             {"attributes": {"POSITION": 0}, "indices": 2, "material": 1}]}]
})");
}

TEST_F(RendererGltf, PartsShowInTheirBaseColoursMirroredIntoTheScenesFrame) {
  test_support::TempDir dir;
  auto mesh = Mesh::from_gltf(write_two_quads(dir));
  ASSERT_EQ(mesh->data().parts.size(), 2u);
  MeshRenderer& r = shape("Model", {0, 0, 2}, material({1, 1, 1, 1}));
  r.meshFile = mesh;
  const Picture p = render(100, 60);
  // glTF's +X is the scene's -X (left in the picture).
  EXPECT_TRUE(reddish(at_world(p, {-0.3f, 0, 2}))) << at_world(p, {-0.3f, 0, 2});
  EXPECT_TRUE(greenish(at_world(p, {0.3f, 0, 2}))) << at_world(p, {0.3f, 0, 2});
  EXPECT_EQ(at_world(p, {0, 0, 2}), Rgb{});  // the gap between them
  // The material's colour multiplies the parts': a blue material leaves nothing of red and green.
  r.material().color = {0, 0, 1, 1};
  const Picture q = render(100, 60);
  EXPECT_EQ(at_world(q, {-0.3f, 0, 2}), Rgb{});
  EXPECT_EQ(at_world(q, {0.3f, 0, 2}), Rgb{});
  // Without the file the renderer draws its primitive again.
  r.meshFile = nullptr;
  r.material().color = {1, 0, 0, 1};
  EXPECT_TRUE(reddish(render(100, 60).at_f(0.5f, 0.5f)));
}

}  // namespace
}  // namespace rehabvr::host::render::test
