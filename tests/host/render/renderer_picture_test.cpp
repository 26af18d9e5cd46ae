// Pictures of simple worlds: what is where, what covers what, what is left out.
#include <glm/gtc/quaternion.hpp>

#include "host/render/line_renderer.hpp"
#include "render_fixture.hpp"

namespace rehabvr::host::render::test {
namespace {

using RendererPicture = RenderFixture;

TEST_F(RendererPicture, RedBoxInFrontFillsTheCentreAndTheRestIsBackground) {
  camera->backgroundColor = Color(0.2f, 0.4f, 0.6f, 1.0f);
  shape("Box", {0, 0, 3}, material({1, 0, 0, 1}));
  const Picture p = render(80, 60);
  EXPECT_TRUE(reddish(p.at_f(0.5f, 0.5f))) << p.at_f(0.5f, 0.5f);
  // The background colour is linear, stored sRGB-encoded.
  const Rgb bg{encode(0.2f), encode(0.4f), encode(0.6f)};
  for (auto [fx, fy] : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.98f}}) {
    const Rgb c = p.at_f(fx, fy);
    EXPECT_NEAR(c.r, bg.r, 1) << fx << "," << fy;
    EXPECT_NEAR(c.g, bg.g, 1);
    EXPECT_NEAR(c.b, bg.b, 1);
  }
}

TEST_F(RendererPicture, RowsAreTopDownAndRightIsPlusX) {
  shape("Up", {0, 1, 4}, material({0, 1, 0, 1}), PrimitiveType::Box, glm::vec3(0.6f));
  shape("Right", {1.4f, 0, 4}, material({0, 0, 1, 1}), PrimitiveType::Box, glm::vec3(0.6f));
  const Picture p = render(100, 100);
  EXPECT_TRUE(greenish(p.at_f(0.5f, 0.25f))) << p.at_f(0.5f, 0.25f);
  EXPECT_EQ(p.at_f(0.5f, 0.75f), Rgb{});
  EXPECT_TRUE(bluish(p.at_f(0.8f, 0.5f))) << p.at_f(0.8f, 0.5f);
  EXPECT_EQ(p.at_f(0.2f, 0.5f), Rgb{});
}

TEST_F(RendererPicture, NearerOpaqueShapeCoversFartherWhateverTheOrderOfCreation) {
  // Left pair: the near red box is made first; right pair: the far blue box is made first.
  shape("NearLeft", {-1, 0, 4}, material({1, 0, 0, 1}), PrimitiveType::Box, glm::vec3(0.8f));
  shape("FarLeft", {-1, 0, 6}, material({0, 0, 1, 1}), PrimitiveType::Box, glm::vec3(3.0f, 3.0f, 0.5f));
  shape("FarRight", {1, 0, 6}, material({0, 0, 1, 1}), PrimitiveType::Box, glm::vec3(3.0f, 3.0f, 0.5f));
  shape("NearRight", {1, 0, 4}, material({1, 0, 0, 1}), PrimitiveType::Box, glm::vec3(0.8f));
  camera->fieldOfView = 70.0f;
  const Picture p = render(120, 60);
  for (float x : {-1.0f, 1.0f}) {
    EXPECT_TRUE(reddish(at_world(p, {x, 0, 4}))) << x << ": " << at_world(p, {x, 0, 4});
    // Around the red boxes the blue ones show.
    EXPECT_TRUE(bluish(at_world(p, {x, 0.9f, 6}))) << x << ": " << at_world(p, {x, 0.9f, 6});
  }
}

TEST_F(RendererPicture, OnlyActiveEnabledVisibleRenderersAreDrawn) {
  struct Case {
    const char* name;
    void (*hide)(MeshRenderer&);
  } cases[] = {
      {"shown", [](MeshRenderer&) {}},
      {"disabled renderer", [](MeshRenderer& r) { r.set_enabled(false); }},
      {"inactive node", [](MeshRenderer& r) { r.node().set_active(false); }},
      {"inactive parent",
       [](MeshRenderer& r) {
         SceneNode& parent = r.world().create_node("Parent");
         r.node().set_parent(&parent);
         parent.set_active(false);
       }},
      {"alpha 0", [](MeshRenderer& r) { r.material().color.w = 0.0f; }},
      {"scaled to nothing", [](MeshRenderer& r) { r.node().set_local_scale(glm::vec3(0.0f)); }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    MeshRenderer& r = shape(cases[i].name, {0, 0, 3}, material({1, 0, 0, 1}));
    cases[i].hide(r);
    const Picture p = render(32, 32);
    EXPECT_EQ(reddish(p.at_f(0.5f, 0.5f)), i == 0) << cases[i].name << ": " << p.at_f(0.5f, 0.5f);
    r.node().set_active(false);
    r.node().destroy();
    world.step();
  }
}

TEST_F(RendererPicture, CameraSeesFromItsNodesPoseAndFieldOfView) {
  shape("Box", {0, 0, 3}, material({1, 0, 0, 1}), PrimitiveType::Box, glm::vec3(0.5f));
  EXPECT_TRUE(reddish(render().at_f(0.5f, 0.5f)));
  camera_node->set_euler_angles({0, 180, 0});  // turned round: the box is behind
  EXPECT_EQ(render().at_f(0.5f, 0.5f), Rgb{});
  camera_node->set_euler_angles({0, 0, 0});
  camera_node->set_position({3, 0, 0});  // stepped aside
  EXPECT_EQ(render().at_f(0.5f, 0.5f), Rgb{});
  camera_node->set_euler_angles({0, -45, 0});  // looks back at it (yaw about +Y)
  EXPECT_TRUE(reddish(render().at_f(0.5f, 0.5f))) << render().at_f(0.5f, 0.5f);

  // A narrower field of view makes the box fill more of the picture.
  camera_node->set_position({0, 0, 0});
  camera_node->set_euler_angles({0, 0, 0});
  const auto red_count = [&] {
    const Picture p = render(64, 64);
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += reddish(p.at(x, y));
    return n;
  };
  camera->fieldOfView = 60.0f;
  const int wide = red_count();
  camera->fieldOfView = 20.0f;
  const int narrow = red_count();
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, 4 * wide);
}

TEST_F(RendererPicture, TransparentShapeIsBlendedOverWhatIsBehindWhateverTheOrder) {
  // The transparent quad is made before the opaque box behind it: it is still drawn after it.
  MeshRenderer& front = shape("Front", {0, 0, 2}, material({1, 0, 0, 1}), PrimitiveType::Quad, glm::vec3(0.6f));
  MeshRenderer& back = shape("Back", {0, 0, 4}, material({0, 0, 1, 1}), PrimitiveType::Quad, glm::vec3(4.0f));
  // Each alone, opaque, gives the colours the blend is made of.
  back.set_enabled(false);
  const Rgb red = render().at_f(0.5f, 0.5f);
  back.set_enabled(true);
  front.set_enabled(false);
  const Rgb blue = render().at_f(0.5f, 0.5f);
  front.set_enabled(true);
  ASSERT_TRUE(reddish(red)) << red;
  ASSERT_TRUE(bluish(blue)) << blue;

  for (float alpha : {0.25f, 0.5f, 0.8f}) {
    front.sharedMaterial->color.w = alpha;
    const Rgb mixed = render().at_f(0.5f, 0.5f);
    // Blended on linear values.
    const auto blend = [&](int over, int under) { return encode(alpha * decode(over) + (1 - alpha) * decode(under)); };
    EXPECT_NEAR(mixed.r, blend(red.r, blue.r), 2) << alpha;
    EXPECT_NEAR(mixed.g, blend(red.g, blue.g), 2) << alpha;
    EXPECT_NEAR(mixed.b, blend(red.b, blue.b), 2) << alpha;
  }
}

TEST_F(RendererPicture, TransparentShapesAreBlendedFarToNear) {
  // Two half-transparent quads: the order of blending shows in the result (over is not
  // commutative), so drawing them far to near gives the near one's colour the larger share.
  MeshRenderer& near = shape("Near", {0, 0, 2}, material({1, 0, 0, 0.5f}), PrimitiveType::Quad);
  shape("Far", {0, 0, 3}, material({0, 1, 0, 0.5f}), PrimitiveType::Quad, glm::vec3(3.0f));
  const Rgb a = render().at_f(0.5f, 0.5f);
  EXPECT_GT(a.r, a.g + 20) << a;
  EXPECT_GT(a.g, 0) << a;
  // Swapping the depths swaps the shares.
  near.node().set_position({0, 0, 5});
  const Rgb b = render().at_f(0.5f, 0.5f);
  EXPECT_GT(b.g, b.r + 20) << b;
  // A transparent shape behind an opaque one is hidden (depth is tested).
  shape("Wall", {0, 0, 4}, material({0, 0, 1, 1}), PrimitiveType::Quad, glm::vec3(5.0f));
  const Rgb c = render().at_f(0.5f, 0.5f);
  EXPECT_EQ(c.r, 0) << c;
  EXPECT_GT(c.b, 50) << c;
}

TEST_F(RendererPicture, FadingOneObjectsOwnMaterialLeavesTheOthersAlone) {
  auto shared = material({1, 0, 0, 1});
  MeshRenderer& left = shape("Left", {-1, 0, 4}, shared);
  shape("Right", {1, 0, 4}, shared);
  const Picture before = render(80, 40);
  left.material().color.w = 0.3f;  // the fade of one object
  const Picture after = render(80, 40);
  const glm::vec3 l{-1, 0, 3.5f}, r{1, 0, 3.5f};
  EXPECT_EQ(at_world(after, r), at_world(before, r));
  EXPECT_TRUE(reddish(at_world(after, r))) << at_world(after, r);
  EXPECT_TRUE(reddish(at_world(before, l))) << at_world(before, l);
  EXPECT_LT(at_world(after, l).r, at_world(before, l).r - 30) << at_world(after, l);
  EXPECT_FLOAT_EQ(shared->color.w, 1.0f);
}

TEST_F(RendererPicture, LightComesFromAboveAndBehindTheViewer) {
  // Looking along +Z at a box: its top (facing the light) is brighter than its front,
  // and the front brighter than the side turned away from the light (+X), which has ambient only.
  camera_node->set_position({-1.2f, 1.5f, 0});
  camera_node->set_euler_angles({30, 20, 0});
  shape("Box", {0, 0, 3}, material({1, 1, 1, 1}));
  renderer();
  // Ask the conventions, not the picture, which faces are lit: then check the picture agrees.
  const glm::vec3 to_light = -glm::normalize(kLightDirection);
  const auto shade = [&](glm::vec3 n) {
    return encode(kAmbientColor.x + kLightColor.x * std::max(0.0f, glm::dot(n, to_light)));
  };
  const Picture p = render(200, 200);
  const auto pixel_of = [&](glm::vec3 world_point) { return at_world(p, world_point); };
  EXPECT_NEAR(pixel_of({0, 0.5f, 3}).r, shade({0, 1, 0}), 2);
  EXPECT_NEAR(pixel_of({0, 0, 2.5f}).r, shade({0, 0, -1}), 2);
  EXPECT_NEAR(pixel_of({-0.5f, 0, 3}).r, shade({-1, 0, 0}), 2);
  EXPECT_GT(pixel_of({0, 0.5f, 3}).r, pixel_of({0, 0, 2.5f}).r);
}

TEST_F(RendererPicture, PictureSizeIsChecked) {
  std::vector<std::uint8_t> rgb;
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {kMaxPictureSide + 1, 1}})
    EXPECT_THROW(renderer().render(*camera, w, h, rgb), std::invalid_argument) << w << "x" << h;
  // Sizes may change from frame to frame; odd sizes need no row padding.
  for (auto [w, h] : {std::pair{1, 1}, {853, 3}, {7, 5}}) {
    EXPECT_TRUE(renderer().render(*camera, w, h, rgb));
    EXPECT_EQ(rgb.size(), static_cast<std::size_t>(w * h * 3));
  }
}

}  // namespace
}  // namespace rehabvr::host::render::test
