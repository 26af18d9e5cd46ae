// A machine where EGL cannot start: one clear error, no pictures, the world runs on.
#include <cstdlib>

#include "render_fixture.hpp"

namespace rehabvr::host::render::test {
namespace {

TEST(RendererUnavailable, ReportsOneClearErrorAndTheWorldRunsOn) {
  // No EGL driver: glvnd finds no vendor library (each test runs in a process of its own,
  // and this one has made no EGL call yet).
  ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no-vendor.json", 1);
  ::setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", 1);
  Registry registry;
  register_render_components(registry);
  World world{&registry};
  SceneNode& eye = world.create_node("Eye");
  auto& camera = eye.add_component<Camera>();
  Renderer& r = renderer_of(world);
  EXPECT_FALSE(r.available());
  EXPECT_NE(r.error().find("Rendering is not available"), std::string::npos) << r.error();
  std::vector<std::uint8_t> rgb(12, 7);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(renderer_of(world).render(camera, 2, 2, rgb));
    EXPECT_TRUE(rgb.empty());
    world.step();
  }
  EXPECT_EQ(&renderer_of(world), &r);
  EXPECT_EQ(world.log().texts(LogLevel::Error), std::vector<std::string>{r.error()});
  EXPECT_EQ(world.frame(), 3);
}

}  // namespace
}  // namespace rehabvr::host::render::test
