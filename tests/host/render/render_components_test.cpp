/*
 * Loads small JSON scenes through the real registry, scene loader and world, then checks the
 * components that come out: their materials, textures, line points and camera matrices. A test
 * writes its asset files into the temporary directory first, calls load() and compares the
 * returned error texts with an empty list, then finds components by node name. Scenes loaded one
 * after another share one world and one loader, which is what the material sharing checks rest on.
 * Two tests need no scene and build a Material and the primitive meshes directly.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "host/errors.hpp"
#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/line_renderer.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/register.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::render {
namespace {

using test_support::TempDir;

class RenderScenes : public ::testing::Test {
 protected:
  // The component types are registered before any scene is loaded, because a scene names them as
  // text ("MeshRenderer") and the registry has to know them by then.
  RenderScenes() {
    register_render_components(registry);
    files = std::make_unique<SceneFiles>(registry, dir.path().string());
    files->install(world);
  }
  // Returns the loader's error texts, so an empty list means the scene was read without complaint.
  // A later load leaves the nodes of an earlier one in place: the first test still uses A after
  // loading "two".
  std::vector<std::string> load(const std::string& name, const std::string& text) {
    dir.write(name + ".json", text);
    return files->load(world, name);
  }
  // The node must have been loaded with a MeshRenderer. The checks are EXPECT because ASSERT
  // returns without a value and so only compiles in a void function.
  MeshRenderer& renderer_at(const std::string& node) {
    SceneNode* n = world.find(node);
    EXPECT_NE(n, nullptr) << node;
    auto* r = n ? n->get_component<MeshRenderer>() : nullptr;
    EXPECT_NE(r, nullptr) << node;
    return *r;
  }

  TempDir dir;
  // Declared before the world, which takes its address: members are built in this order and
  // destroyed in reverse, so the registry outlives the world.
  Registry registry;
  World world{&registry};
  std::unique_ptr<SceneFiles> files;
};

// Both nodes name the same material file, so sharing can be seen. B is a sphere despite the
// constant's name, and only B sets a size.
constexpr const char* kTwoBoxes = R"({"nodes": [
  {"name": "A", "components": [{"type": "MeshRenderer", "mesh": "Box", "sharedMaterial": "mats/red.json"}]},
  {"name": "B", "components": [{"type": "MeshRenderer", "mesh": "Sphere", "size": [0.5, 0.5, 0.5],
                                "sharedMaterial": "mats/red.json"}]}]})";

TEST_F(RenderScenes, OwnMaterialIsACopyThatNoOtherObjectOrSceneSees) {
  dir.write("mats/red.json", R"({"color": [1, 0, 0, 1]})");
  // Comparing with an empty list, rather than asking empty(), makes a failure print the error
  // texts.
  ASSERT_EQ(load("one", kTwoBoxes), std::vector<std::string>{});
  MeshRenderer& a = renderer_at("A");
  MeshRenderer& b = renderer_at("B");
  ASSERT_NE(a.sharedMaterial, nullptr);
  EXPECT_EQ(a.sharedMaterial, b.sharedMaterial);  // one asset object
  EXPECT_EQ(b.size, glm::vec3(0.5f));
  EXPECT_FALSE(a.has_own_material());
  // Until material() is called the renderer draws with the asset object itself, hence the pointer
  // comparison.
  EXPECT_EQ(a.drawn_material(), a.sharedMaterial.get());

  a.material().color.w = 0.25f;  // the fade of one object
  EXPECT_TRUE(a.has_own_material());
  EXPECT_FLOAT_EQ(a.drawn_material()->color.w, 0.25f);
  EXPECT_TRUE(a.drawn_material()->transparent());
  EXPECT_FLOAT_EQ(a.sharedMaterial->color.w, 1.0f);
  EXPECT_FLOAT_EQ(b.drawn_material()->color.w, 1.0f);
  EXPECT_FALSE(b.has_own_material());
  EXPECT_EQ(&a.material(), a.drawn_material());  // the same copy on every later use

  // The next scene names the same material file: it shares the asset, unchanged.
  const auto shared = a.sharedMaterial;
  ASSERT_EQ(
      load(
          "two",
          R"({"nodes": [{"name": "C", "components": [{"type": "MeshRenderer", "sharedMaterial": "mats/red.json"}]}]})"),
      std::vector<std::string>{});
  // A has already faded its own copy by now; C must still start from the opaque red of the file.
  MeshRenderer& c = renderer_at("C");
  EXPECT_EQ(c.sharedMaterial, shared);
  EXPECT_EQ(c.drawn_material()->color, glm::vec4(1, 0, 0, 1));
  // C's copy turns green, while A's copy and the asset both keep their values.
  c.material().color = glm::vec4(0, 1, 0, 1);
  EXPECT_FLOAT_EQ(a.drawn_material()->color.w, 0.25f);
  EXPECT_EQ(shared->color, glm::vec4(1, 0, 0, 1));
}

// An own copy belongs to the shared material it was made from. Assigning another one drops the
// blue copy, and the next material() call copies the new asset instead.
TEST_F(RenderScenes, AssigningAnotherSharedMaterialDropsTheOwnCopy) {
  dir.write("mats/red.json", R"({"color": [1, 0, 0, 1]})");
  ASSERT_EQ(load("one", kTwoBoxes), std::vector<std::string>{});
  MeshRenderer& a = renderer_at("A");
  a.material().color = glm::vec4(0, 0, 1, 1);
  auto green = std::make_shared<Material>();
  green->color = glm::vec4(0, 1, 0, 1);
  a.sharedMaterial = green;
  EXPECT_FALSE(a.has_own_material());
  EXPECT_EQ(a.drawn_material(), green.get());
  // The new copy starts from green, so changing alpha alone gives (0, 1, 0, 0.5); blue here would
  // mean the dropped copy had come back.
  a.material().color.w = 0.5f;
  EXPECT_EQ(green->color, glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(a.drawn_material()->color, glm::vec4(0, 1, 0, 0.5f));
}

TEST_F(RenderScenes, RendererWithoutMaterialGetsADefaultOwnMaterial) {
  ASSERT_EQ(load("one", R"({"nodes": [{"name": "A", "components": [{"type": "MeshRenderer", "mesh": "Quad"}]}]})"),
            std::vector<std::string>{});
  MeshRenderer& a = renderer_at("A");
  EXPECT_EQ(a.mesh, PrimitiveType::Quad);
  // Must be checked before the first material() call, since that call creates the white default
  // and from then on there is something to draw with.
  EXPECT_EQ(a.drawn_material(), nullptr);
  EXPECT_EQ(a.material().color, glm::vec4(1.0f));
  EXPECT_EQ(a.drawn_material(), &a.material());
}

// Red is r everywhere, blue stays 0 and green is the pixel's index counted row by row, so swapped
// rows or columns show up. Indices past 255 wrap round in the cast.
std::string png_file(const TempDir& dir, const std::string& name, int w, int h, std::uint8_t r) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3));
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = static_cast<std::uint8_t>(i / 3);  // each pixel different
  }
  std::string path = dir / name;
  // The writer returns 0 on failure; its last argument is the row stride in bytes, here without
  // padding.
  EXPECT_NE(stbi_write_png(path.c_str(), w, h, 3, px.data(), w * 3), 0);
  return path;
}

TEST_F(RenderScenes, MaterialReadsItsTexturesFromPngAndJpegFiles) {
  png_file(dir, "wood.png", 4, 2, 200);
  // This 90 is the grey level of every byte; the 90 that ends the call below is the JPEG quality.
  std::vector<std::uint8_t> px(8 * 8 * 3, 90);
  ASSERT_NE(stbi_write_jpg((dir / "screen.jpg").c_str(), 8, 8, 3, px.data(), 90), 0);
  ASSERT_EQ(load("one", R"({"nodes": [{"name": "A", "components": [{"type": "MeshRenderer",
      "sharedMaterial": {"color": [1, 1, 1, 0.5], "mainTexture": "wood.png", "emissionTexture": "screen.jpg",
                         "textures": [{"name": "_DetailMap", "texture": "wood.png"}]}}]}]})"),
            std::vector<std::string>{});
  const Material& m = *renderer_at("A").sharedMaterial;
  ASSERT_NE(m.mainTexture, nullptr);
  EXPECT_EQ(m.mainTexture->width(), 4);
  EXPECT_EQ(m.mainTexture->height(), 2);
  // The file has three channels but the texture holds four: 4 x 2 pixels x 4 bytes = 32.
  ASSERT_EQ(m.mainTexture->pixels().size(), 4u * 2 * 4);
  // RGBA, rows top-down: the second pixel of the first row has green 1, the first of the second row green 4.
  EXPECT_EQ(m.mainTexture->pixels()[0], 200);
  // Pixel 1 starts at byte 4 and green is one further. A row is 4 x 4 = 16 bytes, so 16 + 1 is the
  // green of the second row's first pixel.
  EXPECT_EQ(m.mainTexture->pixels()[4 + 1], 1);
  EXPECT_EQ(m.mainTexture->pixels()[16 + 1], 4);
  // The PNG has no alpha, so it is filled in as opaque.
  EXPECT_EQ(m.mainTexture->pixels()[3], 255);
  ASSERT_NE(m.emissionTexture, nullptr);
  EXPECT_EQ(m.emissionTexture->width(), 8);
  // JPEG is lossy, so the grey may come back slightly off.
  EXPECT_NEAR(m.emissionTexture->pixels()[0], 90, 3);
  EXPECT_EQ(m.GetTexture("_DetailMap"), m.mainTexture);  // one file, one asset
  EXPECT_EQ(m.GetTexture("_MainTex"), m.mainTexture);
  EXPECT_EQ(m.GetTexture("_EmissionMap"), m.emissionTexture);
  EXPECT_EQ(m.GetTexture("_Other"), nullptr);
}

// "_MainTex" and "_EmissionMap" go to their own fields; other names go to the textures list. The
// size of 1 further down shows both that the two fields add no entry and that setting "_Mask"
// twice replaces its entry.
TEST(MaterialTextures, SetTextureByPropertyName) {
  Material m;
  auto t1 = std::make_shared<Texture>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
  auto t2 = std::make_shared<Texture>(1, 1, std::vector<std::uint8_t>{5, 6, 7, 8});
  m.SetTexture("_MainTex", t1);
  m.SetTexture("_EmissionMap", t1);
  m.SetTexture("_Mask", t2);
  EXPECT_EQ(m.mainTexture, t1);
  EXPECT_EQ(m.emissionTexture, t1);
  EXPECT_EQ(m.GetTexture("_Mask"), t2);
  m.SetTexture("_Mask", t1);
  EXPECT_EQ(m.GetTexture("_Mask"), t1);
  EXPECT_EQ(m.textures.size(), 1u);
  // Setting null removes the entry instead of keeping a name with no texture.
  m.SetTexture("_Mask", nullptr);
  EXPECT_EQ(m.GetTexture("_Mask"), nullptr);
  EXPECT_TRUE(m.textures.empty());
  // 2 x 2 RGBA pixels need 16 bytes and only 4 are given. The 0 x 0 texture below is refused
  // although its empty data would match its size.
  EXPECT_THROW(Texture(2, 2, std::vector<std::uint8_t>(4)), std::invalid_argument);
  EXPECT_THROW(Texture(0, 0, {}), std::invalid_argument);
}

TEST_F(RenderScenes, TextureLoadErrorsNameTheFile) {
  dir.write("broken.png", "this is not a picture");
  dir.write("empty.jpg", "");
  // The first two files exist but hold no picture, so reading them fails; the third is never
  // written and gets the other message.
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {{"broken.png", "cannot read the picture"},
               {"empty.jpg", "cannot read the picture"},
               {"missing.png", "does not exist"}};
  for (const auto& c : cases) {
    // The std::string around the first literal is needed because + does not join two char
    // pointers.
    const auto errors = load("s", std::string(R"({"nodes": [{"name": "A", "components": [{"type": "MeshRenderer",
        "sharedMaterial": {"mainTexture": ")") +
                                      c.file + R"("}}]}]})");
    ASSERT_EQ(errors.size(), 1u) << c.file;
    EXPECT_NE(errors[0].find(dir / c.file), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("mainTexture"), std::string::npos) << errors[0];
  }
}

TEST_F(RenderScenes, LineRendererPointsAreIndexChecked) {
  ASSERT_EQ(load("one", R"({"nodes": [{"name": "L", "position": [1, 0, 0], "components": [{"type": "LineRenderer",
      "width": 0.02, "color": [0, 0, 1, 1], "useWorldSpace": false, "positions": [[0, 0, 0], [0, 1, 0]]}]}]})"),
            std::vector<std::string>{});
  auto& line = *world.find("L")->get_component<LineRenderer>();
  EXPECT_EQ(line.positionCount(), 2);
  EXPECT_FLOAT_EQ(line.width, 0.02f);
  EXPECT_EQ(line.world_point(1), glm::vec3(1, 1, 0));  // local space: the node's position applies
  line.SetPositionCount(3);
  line.SetPosition(2, {5, 5, 5});
  EXPECT_EQ(line.GetPosition(2), glm::vec3(5, 5, 5));
  EXPECT_EQ(line.GetPosition(0), glm::vec3(0));
  // With three points the valid indices are 0 to 2, so 3 is the first one past the end.
  for (int bad : {-1, 3, 1000}) {
    EXPECT_THROW(line.SetPosition(bad, {}), AuthoringError) << bad;
    EXPECT_THROW(line.GetPosition(bad), AuthoringError) << bad;
  }
  EXPECT_THROW(line.SetPositionCount(-1), AuthoringError);
  // With no points left even index 0 is out of range.
  line.SetPositionCount(0);
  EXPECT_THROW(line.SetPosition(0, {}), AuthoringError);
  // Caught by hand because EXPECT_THROW does not show the message.
  try {
    line.SetPosition(4, {});
  } catch (const AuthoringError& e) {
    EXPECT_NE(std::string(e.what()).find("point index 4"), std::string::npos) << e.what();
  }
}

TEST_F(RenderScenes, BadPointCountFromAHookIsReportedAndTheFrameGoesOn) {
  ASSERT_EQ(load("one", R"({"nodes": [{"name": "L", "components": [{"type": "LineRenderer"}]}]})"),
            std::vector<std::string>{});
  auto& line = *world.find("L")->get_component<LineRenderer>();
  // guarded() turns the exception into a false result and a log entry, so the valid call after it
  // and the world's step still run.
  EXPECT_FALSE(
      world.guarded(line, "SetPositionCount", [&] { registry.call(line, "SetPositionCount", HookArg(-2.0)); }));
  EXPECT_TRUE(world.guarded(line, "SetPositionCount", [&] { registry.call(line, "SetPositionCount", HookArg(2.0)); }));
  EXPECT_EQ(line.positionCount(), 2);
  world.step();
  const auto errors = world.log().texts(LogLevel::Error);
  // One entry only: the valid call and the step add none.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("L (LineRenderer.SetPositionCount)"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("-2 is negative"), std::string::npos) << errors[0];
}

TEST_F(RenderScenes, CameraIsAuthoredAndFollowsItsNode) {
  ASSERT_EQ(load("one", R"({"nodes": [{"name": "Eye", "position": [0, 1.6, 0], "rotation": [0, 90, 0],
      "components": [{"type": "Camera", "fieldOfView": 90, "nearClipPlane": 0.1, "farClipPlane": 10,
                      "backgroundColor": [0, 0, 0, 1]}]}]})"),
            std::vector<std::string>{});
  auto& cam = *world.find("Eye")->get_component<Camera>();
  EXPECT_FLOAT_EQ(cam.fieldOfView, 90.0f);
  EXPECT_EQ(cam.backgroundColor, glm::vec4(0, 0, 0, 1));
  // Looking along +X (yaw 90): a point 2 m ahead is at camera depth 2, straight ahead.
  const glm::vec4 ahead = cam.view_matrix() * glm::vec4(2, 1.6f, 0, 1);
  // The point is at the camera's own height of 1.6, so it lies on the view axis. Depth grows along
  // +Z in view space.
  EXPECT_NEAR(ahead.x, 0, 1e-5);
  EXPECT_NEAR(ahead.y, 0, 1e-5);
  EXPECT_NEAR(ahead.z, 2, 1e-5);
  const glm::vec4 clip = cam.projection_matrix(1.0f) * ahead;
  EXPECT_NEAR(clip.x / clip.w, 0, 1e-5);
  // Depth 2 lies between the clip planes at 0.1 and 10, so after the division by w it falls
  // strictly inside -1 to 1.
  EXPECT_GT(clip.z / clip.w, -1);
  EXPECT_LT(clip.z / clip.w, 1);
  // The view follows the node's current position; the yaw stays, so a point at the new height, y =
  // 0, is again 2 m ahead.
  world.find("Eye")->set_position({0, 0, 0});
  EXPECT_NEAR((cam.view_matrix() * glm::vec4(2, 0, 0, 1)).z, 2, 1e-5);
}

TEST(Primitives, EveryShapeHasTheDocumentedExtent) {
  // Extents of the unscaled shapes. Capsule and Cylinder are 2 high and 1 wide; Plane is flat in y
  // and Quad in z, so min equals max there.
  struct Case {
    PrimitiveType type;
    glm::vec3 min, max;
  } cases[] = {
      {PrimitiveType::Box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
      {PrimitiveType::Sphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
      {PrimitiveType::Capsule, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
      {PrimitiveType::Cylinder, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
      {PrimitiveType::Plane, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
      {PrimitiveType::Quad, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
  };
  for (const auto& c : cases) {
    const MeshData m = make_primitive(c.type);
    SCOPED_TRACE(static_cast<int>(c.type));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(m.bounds_min[i], c.min[i], 1e-5);
      EXPECT_NEAR(m.bounds_max[i], c.max[i], 1e-5);
    }
    ASSERT_EQ(m.parts.size(), 1u);
    // Checked first, because an empty list would pass the multiple-of-three test below.
    ASSERT_FALSE(m.parts[0].indices.empty());
    EXPECT_EQ(m.parts[0].indices.size() % 3, 0u);
    // An index equal to the vertex count would already point past the last vertex.
    for (auto i : m.parts[0].indices) ASSERT_LT(i, m.vertices.size());
    for (const auto& v : m.vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-4);
  }
}

}  // namespace
}  // namespace rehabvr::host::render
