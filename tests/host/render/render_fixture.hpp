/*
 * Gives picture tests a scene to fill and a way to look at the result. A test adds shapes to the
 * world, calls render() and reads the returned Picture by pixel, by fraction or, through
 * pixel_of(), by world point. Pictures hold sRGB bytes while material colours are linear, so
 * encode() and decode() convert between them.
 */
#pragma once
// A world with a camera at the origin looking along +Z and helpers that place shapes,
// render a small picture and read its pixels.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/register.hpp"
#include "host/render/renderer.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host::render::test {

// Channels are int so that they print as numbers and subtract without wrapping; EXPECT_EQ needs
// the comparison.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Lives in Rgb's namespace so that GoogleTest finds it and prints the colour.
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// sRGB encoding of a linear value, as the picture stores it.
inline int encode(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  // Linear 0.5 gives about 0.735, stored as 188, not 128.
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}
// Inverse of encode() up to rounding: 188 comes back as about 0.503.
inline float decode(int encoded) {
  const float s = static_cast<float>(encoded) / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

// A picture read back from the renderer: RGB8, rows top-down.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    // Rows have no padding: in a picture 64 wide, (2, 1) starts at (64 + 2) * 3 = 198. Coordinates
    // must lie inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // At a fraction of the width and height (0.5, 0.5: the centre).
  Rgb at_f(float fx, float fy) const {
    // A fraction of 1.0 would land one past the last pixel, hence the min.
    return at(std::min(width - 1, static_cast<int>(fx * width)), std::min(height - 1, static_cast<int>(fy * height)));
  }
};

// The limits leave room for shading, yet white and grey match none of the three.
inline bool reddish(const Rgb& c) { return c.r > 120 && c.g < 40 && c.b < 40; }
inline bool greenish(const Rgb& c) { return c.g > 120 && c.r < 40 && c.b < 40; }
inline bool bluish(const Rgb& c) { return c.b > 120 && c.r < 40 && c.g < 40; }

class RenderFixture : public ::testing::Test {
 protected:
  RenderFixture() {
    register_render_components(registry);
    camera_node = &world.create_node("Eye");
    camera = &camera_node->add_component<Camera>();
    camera->backgroundColor = kBackground;
  }

  // Black encodes to 0, so an uncovered pixel equals Rgb{}.
  static constexpr Color kBackground{0.0f, 0.0f, 0.0f, 1.0f};

  Renderer& renderer() {
    Renderer& r = renderer_of(world);
    if (!r.available()) ADD_FAILURE() << "rendering not available: " << r.error();
    return r;
  }

  std::shared_ptr<Material> material(Color color) {
    auto m = std::make_shared<Material>();
    m->color = color;
    return m;
  }

  MeshRenderer& shape(const std::string& name, glm::vec3 position, std::shared_ptr<Material> mat,
                      PrimitiveType type = PrimitiveType::Box, glm::vec3 size = glm::vec3(1.0f)) {
    SceneNode& n = world.create_node(name);
    n.set_position(position);
    auto& r = n.add_component<MeshRenderer>();
    r.mesh = type;
    r.size = size;
    r.sharedMaterial = std::move(mat);
    return r;
  }

  Picture render(int width = 64, int height = 48) {
    Picture p{width, height, {}};
    EXPECT_TRUE(renderer().render(*camera, width, height, p.rgb));
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    EXPECT_EQ(p.rgb.size(), size);
    // Keeps at() within the buffer when rendering failed.
    if (p.rgb.size() != size) p.rgb.assign(size, 0);
    return p;
  }

  // Where a world point lands in a picture of the given size (x, y in pixels, top-down).
  glm::ivec2 pixel_of(glm::vec3 world_point, int width, int height) const {
    // Uses the picture's own aspect ratio; integer division would turn 64/48 into 1.
    const glm::mat4 vp = camera->projection_matrix(float(width) / float(height)) * camera->view_matrix();
    const glm::vec4 clip = vp * glm::vec4(world_point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // Maps -1..1 to pixels, with y flipped because rows run downwards: the centre of 64x48 is (32,
    // 24). Points outside the view clamp to the border.
    return {std::clamp(static_cast<int>((ndc.x * 0.5f + 0.5f) * width), 0, width - 1),
            std::clamp(static_cast<int>((0.5f - ndc.y * 0.5f) * height), 0, height - 1)};
  }
  Rgb at_world(const Picture& p, glm::vec3 world_point) const {
    const glm::ivec2 xy = pixel_of(world_point, p.width, p.height);
    return p.at(xy.x, xy.y);
  }

  // Must precede the world, which keeps its address.
  Registry registry;
  World world{&registry};
  SceneNode* camera_node = nullptr;
  Camera* camera = nullptr;
};

}  // namespace rehabvr::host::render::test
