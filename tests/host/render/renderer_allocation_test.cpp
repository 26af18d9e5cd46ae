// A steady frame allocates nothing: every operator new on the rendering thread is
// counted (the GL driver's own worker threads are not ours to count).
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/render/line_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/text_label.hpp"
#include "render_fixture.hpp"

namespace {
std::atomic<long> allocations{0};
thread_local bool counting = false;
}// namespace

// The replacements pair malloc with free; GCC cannot see that they are a matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every form of new and delete is replaced, so that memory from one is never released
// through another (the GL driver's code uses several of them).
namespace {
void* counted(std::size_t n, std::size_t align = 0) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  if (align > alignof(std::max_align_t)) return std::aligned_alloc(align, (n + align - 1) / align * align);
  return std::malloc(n);
}
void* checked(void* p) {
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return checked(counted(n)); }
void* operator new[](std::size_t n) { return checked(counted(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return checked(counted(n, static_cast<std::size_t>(a))); }
void* operator new[](std::size_t n, std::align_val_t a) { return checked(counted(n, static_cast<std::size_t>(a))); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace rehabvr::host::render::test {
namespace {

using RendererAllocation = RenderFixture;

TEST_F(RendererAllocation, SteadyFramesAllocateNothing) {
  auto tex = std::make_shared<Texture>(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
  auto textured = material({1, 1, 1, 1});
  textured->mainTexture = tex;
  textured->emissionTexture = tex;
  shape("Box", {0, 0, 3}, textured);
  shape("Glass", {0, 0, 2}, material({0, 0, 1, 0.5f}), PrimitiveType::Sphere);
  shape("Glass2", {1, 0, 4}, material({0, 1, 0, 0.5f}), PrimitiveType::Capsule);
  auto& line = world.create_node("Line").add_component<LineRenderer>();
  line.SetPositionCount(3);
  line.SetPosition(1, {1, 1, 3});
  line.SetPosition(2, {2, 0, 3});
  auto& label = world.create_node("Label").add_component<TextLabel>();
  label.text = "Ahoj, světe";
  label.node().set_position({0, 1, 3});

  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer().render(*camera, 320, 200, rgb));  // warm up
  Renderer& r = renderer();
  counting = true;
  for (int i = 0; i < 20; ++i) {
    camera_node->set_position({0.01f * i, 0, 0});  // the view changes; the work stays the same
    r.render(*camera, 320, 200, rgb);
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace rehabvr::host::render::test
