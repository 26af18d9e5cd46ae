// Shapes of no thickness in pictures, and a glTF model's own base colour texture.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "host/math.hpp"
#include "host/render/mesh.hpp"
#include "host/render/texture.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::render::test {
namespace {

using RendererFlat = RenderFixture;

std::string label(PrimitiveType type) {
  for (const auto& [name, value] : EnumNames<PrimitiveType>::values)
    if (value == type) return name;
  return "?";
}

struct View {
  const char* name;
  glm::vec3 eye;
  glm::vec3 euler;  // degrees
};
// Looking at the origin from 2 m: along +Z (a Quad's front), along -Z (its back), down
// (a Plane's top) and up (its underside).
const std::vector<View> kViews{{"front", {0, 0, -2}, {0, 0, 0}},
                               {"behind", {0, 0, 2}, {0, 180, 0}},
                               {"above", {0, 2, 0}, {90, 0, 0}},
                               {"below", {0, -2, 0}, {-90, 0, 0}}};

TEST_F(RendererFlat, ShapesFlatAlongOneAxisAreDrawnFromBothSidesAsTheirThickTwins) {
  struct Case {
    PrimitiveType type;
    glm::vec3 flat, thick;  // the same outline with no thickness and with some
    std::vector<const char*> views;
  };
  const std::vector<Case> cases{
      {PrimitiveType::Quad, {0.8f, 0.6f, 0.0f}, {0.8f, 0.6f, 1.0f}, {"front", "behind"}},
      {PrimitiveType::Plane, {0.8f, 0.0f, 0.6f}, {0.8f, 1.0f, 0.6f}, {"above", "below"}},
      // A flattened box is its front and back face; a flattened sphere a disc.
      {PrimitiveType::Quad, {0.8f, 0.6f, 0.0f}, {0.8f, 0.6f, 0.5f}, {"front", "behind"}},
      {PrimitiveType::Box, {0.8f, 0.6f, 0.0f}, {0.8f, 0.6f, 0.3f}, {"front", "behind"}},
      {PrimitiveType::Sphere, {0.8f, 0.8f, 0.0f}, {0.8f, 0.8f, 1e-3f}, {"front", "behind"}},
  };
  MeshRenderer& r = shape("Shape", {0, 0, 0}, material({1, 0, 0, 1}));
  for (const Case& c : cases)
    for (const char* view : c.views) {
      const View& v =
          *std::find_if(kViews.begin(), kViews.end(), [&](const View& w) { return w.name == std::string(view); });
      SCOPED_TRACE(label(c.type) + " seen from " + view);
      camera_node->set_position(v.eye);
      camera_node->set_rotation(quat_from_euler(v.euler));
      r.mesh = c.type;
      r.size = c.thick;
      const Picture thick = render(48, 48);
      r.size = c.flat;
      const Picture flat = render(48, 48);
      const Rgb centre = flat.at_f(0.5f, 0.5f);
      EXPECT_GT(centre.r, 60) << centre;  // lit red, not the black background
      EXPECT_EQ(centre.g, 0);
      EXPECT_EQ(centre, thick.at_f(0.5f, 0.5f));
      EXPECT_EQ(flat.at_f(0.5f, 0.05f), Rgb{});  // outside the outline
    }
}

TEST_F(RendererFlat, SizesThatLeaveNoOutlineDrawNothing) {
  MeshRenderer& r = shape("Shape", {0, 0, 2}, material({1, 1, 1, 1}));
  const std::vector<std::pair<PrimitiveType, glm::vec3>> cases{{PrimitiveType::Quad, {0.8f, 0.0f, 1.0f}},
                                                               {PrimitiveType::Quad, {0.0f, 0.8f, 0.0f}},
                                                               {PrimitiveType::Plane, {0.8f, 1.0f, 0.0f}},
                                                               {PrimitiveType::Box, {0.0f, 0.0f, 0.8f}},
                                                               {PrimitiveType::Sphere, {0.0f, 0.0f, 0.0f}}};
  for (const auto& [type, size] : cases) {
    SCOPED_TRACE(label(type));
    r.mesh = type;
    r.size = size;
    const Picture p = render(32, 32);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.at(x, y), Rgb{}) << x << ", " << y;
  }
}

// A square (file coordinates x, y from -0.4 to 0.4 at z = 0) with texture coordinates,
// its material's base colour texture a PNG file beside: the top half red, the bottom blue.
std::string write_textured_square(const test_support::TempDir& dir) {
  std::vector<std::uint8_t> png_pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      png_pixels.insert(png_pixels.end(), {std::uint8_t(y < 2 ? 255 : 0), 0, std::uint8_t(y < 2 ? 0 : 255), 255});
  EXPECT_TRUE(stbi_write_png((dir / "square.png").c_str(), 4, 4, 4, png_pixels.data(), 16));
  const std::vector<float> pos{-0.4f, -0.4f, 0, 0.4f, -0.4f, 0, 0.4f, 0.4f, 0, -0.4f, 0.4f, 0};
  const std::vector<float> uv{0, 1, 1, 1, 1, 0, 0, 0};
  const std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3};
  std::string bin(48 + 32 + 12, '\0');
  std::memcpy(bin.data(), pos.data(), 48);
  std::memcpy(bin.data() + 48, uv.data(), 32);
  std::memcpy(bin.data() + 80, idx.data(), 12);
  dir.write("square.bin", bin);
  return dir.write("square.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "buffers": [{"uri": "square.bin", "byteLength": 92}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 12}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-0.4, -0.4, 0], "max": [0.4, 0.4, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}],
  "images": [{"uri": "square.png"}],
  "textures": [{"source": 0}],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}]
})");
}

TEST_F(RendererFlat, AGltfModelShowsItsOwnBaseColourTextureUnlessTheMaterialNamesAMainTexture) {
  test_support::TempDir dir;
  auto mesh = Mesh::from_gltf(write_textured_square(dir));
  ASSERT_EQ(mesh->data().parts.size(), 1u);
  ASSERT_TRUE(mesh->data().parts[0].texture);
  MeshRenderer& r = shape("Model", {0, 0, 2}, nullptr);  // no material: drawn white
  r.meshFile = mesh;
  const Picture p = render(64, 64);
  EXPECT_TRUE(reddish(at_world(p, {0, 0.2f, 2}))) << at_world(p, {0, 0.2f, 2});
  EXPECT_TRUE(bluish(at_world(p, {0, -0.2f, 2}))) << at_world(p, {0, -0.2f, 2});
  // The material's colour multiplies the texture: green leaves nothing of red and blue.
  r.material().color = {0, 1, 0, 1};
  EXPECT_EQ(at_world(render(64, 64), {0, 0.2f, 2}), Rgb{});
  // A main texture of the material is drawn instead of the model's.
  r.material().color = {1, 1, 1, 1};
  r.material().mainTexture = std::make_shared<Texture>(1, 1, std::vector<std::uint8_t>{0, 255, 0, 255});
  const Picture q = render(64, 64);
  EXPECT_TRUE(greenish(at_world(q, {0, 0.2f, 2}))) << at_world(q, {0, 0.2f, 2});
  EXPECT_TRUE(greenish(at_world(q, {0, -0.2f, 2}))) << at_world(q, {0, -0.2f, 2});
}

}  // namespace
}  // namespace rehabvr::host::render::test
