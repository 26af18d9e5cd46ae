// Textures, lines and text in pictures.
#include <string>

#include "host/render/line_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/text_label.hpp"
#include "render_fixture.hpp"

namespace rehabvr::host::render::test {
namespace {

using RendererContent = RenderFixture;

// An 8x8 picture of four one-coloured quadrants (rows top-down).
std::shared_ptr<Texture> quadrants(std::array<Rgb, 4> top_left_top_right_bottom_left_bottom_right) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Rgb& c = top_left_top_right_bottom_left_bottom_right[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
      px.insert(px.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    }
  return std::make_shared<Texture>(8, 8, std::move(px));
}

int count(const Picture& p, bool (*pred)(const Rgb&)) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += pred(p.at(x, y));
  return n;
}

TEST_F(RendererContent, MainTextureIsSampledUprightAndUnmirrored) {
  auto mat = material({1, 1, 1, 1});
  mat->mainTexture = quadrants({Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 255}});
  // A quad facing the camera; its picture's top-left texel shows at the top left.
  shape("Quad", {0, 0, 2}, mat, PrimitiveType::Quad);
  const Picture p = render(64, 64);
  const float q = 0.2f;  // a quarter of the quad in from each corner
  EXPECT_TRUE(reddish(at_world(p, {-q, q, 2}))) << at_world(p, {-q, q, 2});
  EXPECT_TRUE(greenish(at_world(p, {q, q, 2}))) << at_world(p, {q, q, 2});
  EXPECT_TRUE(bluish(at_world(p, {-q, -q, 2}))) << at_world(p, {-q, -q, 2});
  const Rgb white = at_world(p, {q, -q, 2});
  EXPECT_GT(std::min({white.r, white.g, white.b}), 120) << white;

  // Changing the texture's pixels shows at the next frame.
  mat->mainTexture->set_pixels(1, 1, {0, 255, 0, 255});
  EXPECT_TRUE(greenish(at_world(render(64, 64), {-q, q, 2})));
}

TEST_F(RendererContent, EmissionTextureShinesWithoutLight) {
  auto mat = material({0, 0, 0, 1});  // black: only the emission shows
  shape("Screen", {0, 0, 2}, mat, PrimitiveType::Quad);
  EXPECT_EQ(render().at_f(0.5f, 0.5f), Rgb{});
  mat->emissionTexture = quadrants({Rgb{0, 200, 0}, Rgb{0, 200, 0}, Rgb{0, 200, 0}, Rgb{0, 200, 0}});
  const Rgb c = render().at_f(0.5f, 0.5f);
  EXPECT_EQ(c.r, 0);
  EXPECT_NEAR(c.g, 200, 2);  // an emitted texel shows as it is in the file
  EXPECT_EQ(c.b, 0);
}

TEST_F(RendererContent, TexturesOfGoneMaterialsDoNotShowOnNewOnes) {
  // Materials and textures made and dropped frame after frame: each frame shows the
  // texture of its own material, whatever address the allocator hands out again.
  for (int i = 0; i < 80; ++i) {
    auto mat = material({1, 1, 1, 1});
    const Rgb c = i % 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    mat->mainTexture = quadrants({c, c, c, c});
    MeshRenderer& r = shape("Q", {0, 0, 2}, mat, PrimitiveType::Quad);
    const Rgb seen = render(16, 16).at_f(0.5f, 0.5f);
    ASSERT_TRUE(i % 2 ? reddish(seen) : bluish(seen)) << i << ": " << seen;
    r.node().destroy();
    world.step();
  }
}

TEST_F(RendererContent, LineIsABandOfItsWidthThroughItsPoints) {
  SceneNode& n = world.create_node("Cable");
  auto& line = n.add_component<LineRenderer>();
  line.color = {1, 0, 0, 1};
  line.width = 0.05f;
  line.SetPositionCount(3);
  line.SetPosition(0, {-1, 0, 3});
  line.SetPosition(1, {0, 0, 3});
  line.SetPosition(2, {0, 1, 3});
  const Picture p = render(100, 100);
  // Unlit: the line's own colour.
  EXPECT_EQ(at_world(p, {-0.5f, 0, 3}), (Rgb{255, 0, 0}));
  EXPECT_EQ(at_world(p, {0, 0.5f, 3}), (Rgb{255, 0, 0}));
  EXPECT_EQ(at_world(p, {-0.5f, 0.2f, 3}), Rgb{});  // off the band
  EXPECT_EQ(at_world(p, {0.5f, 0, 3}), Rgb{});      // beyond the last point
  // About width metres thick: at 3 m with this camera, 0.05 m is ~1.4 pixels.
  const glm::ivec2 a = pixel_of({-0.5f, 0.2f, 3}, 100, 100), b = pixel_of({-0.5f, -0.2f, 3}, 100, 100);
  int thick = 0;
  for (int y = a.y; y <= b.y; ++y) thick += reddish(p.at(a.x, y));
  EXPECT_GE(thick, 1);
  EXPECT_LE(thick, 3);

  // A thick line's corner is filled: the outer corner of the bend lies on neither band.
  line.width = 0.3f;
  EXPECT_EQ(at_world(render(100, 100), {0.1f, -0.1f, 3}), (Rgb{255, 0, 0}));
  line.width = 0.05f;

  // Local space: the points move with the node; a loop closes the polyline.
  line.useWorldSpace = false;
  n.set_position({0, -1, 0});
  line.loop = true;
  const Picture q = render(100, 100);
  EXPECT_TRUE(reddish(at_world(q, {-0.5f, -1, 3})));
  EXPECT_TRUE(reddish(at_world(q, {-0.5f, -0.5f, 3})));  // the closing segment (0,1)->(-1,0)
  EXPECT_FALSE(reddish(at_world(q, {-0.5f, 0, 3})));

  // Half-transparent: blended over the background.
  line.color.w = 0.5f;
  const Rgb half = at_world(render(100, 100), {-0.5f, -1, 3});
  EXPECT_NEAR(half.r, encode(0.5f), 2);
}

TEST_F(RendererContent, TextLabelIsDrawnWithARealFontReadableFromTheFront) {
  SceneNode& n = world.create_node("Label");
  n.set_position({0, 0, 2});
  auto& label = n.add_component<TextLabel>();
  label.color = {1, 1, 1, 1};
  label.size = 0.8f;
  const auto bright = [](const Rgb& c) { return c.r > 128 && c.g > 128 && c.b > 128; };
  const auto ink_in = [&](const Picture& p, glm::vec2 from, glm::vec2 to) {  // world rectangle at z = 2
    const glm::ivec2 a = pixel_of({from.x, to.y, 2}, p.width, p.height),
                     b = pixel_of({to.x, from.y, 2}, p.width, p.height);
    int ink = 0;
    for (int y = a.y; y <= b.y; ++y)
      for (int x = a.x; x <= b.x; ++x) ink += bright(p.at(x, y));
    return ink;
  };

  label.text = "";
  EXPECT_EQ(count(
                render(120, 120), +[](const Rgb& c) { return c.r > 0; }),
            0);

  // "L": a stem on the left, a foot at the bottom, nothing at the top right.
  label.text = "L";
  const Picture l = render(120, 120);
  const int top_left = ink_in(l, {-0.3f, 0.05f}, {0.0f, 0.4f});
  const int top_right = ink_in(l, {0.05f, 0.05f}, {0.4f, 0.4f});
  const int bottom_right = ink_in(l, {0.05f, -0.4f}, {0.4f, -0.05f});
  EXPECT_GT(top_left, 10);
  EXPECT_GT(bottom_right, 5);
  EXPECT_EQ(top_right, 0);

  // A wider text covers more; two lines stack; Czech and Ukrainian letters are in the font.
  label.text = "I";
  const int i_ink = count(
      render(120, 120), +[](const Rgb& c) { return c.r > 128; });
  label.text = "WW";
  const int ww_ink = count(
      render(120, 120), +[](const Rgb& c) { return c.r > 128; });
  EXPECT_GT(ww_ink, 3 * i_ink);
  label.text = "Ř\nЇ";
  label.size = 0.4f;
  const Picture two = render(120, 120);
  EXPECT_GT(ink_in(two, {-0.3f, 0.02f}, {0.3f, 0.45f}), 10);
  EXPECT_GT(ink_in(two, {-0.3f, -0.45f}, {0.3f, -0.02f}), 10);

  // The colour's alpha blends the text; switched off, it is gone.
  label.text = "WW";
  label.color = {1, 0, 0, 0.5f};
  const Picture faded = render(120, 120);
  int max_r = 0;
  for (int y = 0; y < faded.height; ++y)
    for (int x = 0; x < faded.width; ++x) max_r = std::max(max_r, faded.at(x, y).r);
  EXPECT_NEAR(max_r, encode(0.5f), 3);
  label.set_enabled(false);
  EXPECT_EQ(count(
                render(120, 120), +[](const Rgb& c) { return c.r > 0; }),
            0);
}

TEST_F(RendererContent, TextBehindAnOpaqueShapeIsHidden) {
  SceneNode& n = world.create_node("Label");
  n.set_position({0, 0, 3});
  auto& label = n.add_component<TextLabel>();
  label.text = "WWW";
  label.size = 1.0f;
  shape("Wall", {0, 0, 2}, material({0, 0, 1, 1}), PrimitiveType::Quad, glm::vec3(10.0f));
  EXPECT_EQ(count(
                render(), +[](const Rgb& c) { return c.r > 10; }),
            0);
}

}  // namespace
}  // namespace rehabvr::host::render::test
