// Shapes of no thickness in pictures, a glTF model's own base colour texture, and a
// text label longer than the renderer draws at once.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "host/math.hpp"
#include "host/render/font_atlas.hpp"
#include "host/render/mesh.hpp"
#include "host/render/texture.hpp"
#include "host/text_label.hpp"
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

// Laid out in pieces of any size, a text gives what it gives laid out at once (lines,
// letters of two bytes, an invalid byte, spaces that draw nothing, an empty line).
TEST(FontLayout, PiecesOfAnySizeMakeTheWholeLayout) {
  const FontAtlas font;
  const std::string text = "Řada jedna\n\nЇ \xff and the last line, longer than the others";
  std::vector<GlyphVertex> whole;
  font.layout(text, 0.1f, whole);
  ASSERT_FALSE(whole.empty());
  for (std::size_t piece : {1u, 2u, 7u, 1000u}) {
    SCOPED_TRACE(piece);
    FontAtlas::Cursor cursor;
    std::vector<GlyphVertex> parts;
    int calls = 0;
    while (!cursor.done && calls++ < 1000) {
      const std::size_t before = parts.size();
      font.layout_part(text, 0.1f, cursor, piece, parts);
      EXPECT_LE(parts.size() - before, piece * 6);
    }
    ASSERT_EQ(parts.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(parts[i].position, whole[i].position) << i;
      ASSERT_EQ(parts[i].uv, whole[i].uv) << i;
    }
  }
}

// The renderer draws a label a bounded number of characters at a time: a label whose
// second line comes after 6000 characters shows that line as a label of that line alone
// (a first line of dots above it, far wider than the picture).
TEST_F(RendererFlat, ALabelLongerThanOneDrawIsDrawnWhole) {
  SceneNode& n = world.create_node("Label");
  n.set_position({0, 0, 2});
  auto& label = n.add_component<TextLabel>();
  label.color = {1, 1, 1, 1};
  label.size = 0.4f;
  label.text = "\nMWM";
  const Picture alone = render(96, 96);
  label.text = std::string(6000, '.') + "\nMWM";
  const Picture after_dots = render(96, 96);
  int ink = 0;
  for (int y = 52; y < 96; ++y)  // below the centre line: the second line only
    for (int x = 0; x < 96; ++x) {
      ASSERT_EQ(after_dots.at(x, y), alone.at(x, y)) << x << ", " << y;
      ink += alone.at(x, y).r > 128;
    }
  EXPECT_GT(ink, 50);
  int dots = 0;  // and the dots above it
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 96; ++x) dots += after_dots.at(x, y).r > 0;
  EXPECT_GT(dots, 0);
}

}  // namespace
}  // namespace rehabvr::host::render::test
