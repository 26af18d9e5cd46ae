#pragma once
// The off-screen renderer: draws a world from a camera into a picture in memory.
//
// It uses OpenGL 3.3 core on EGL's surfaceless platform, so it needs no display and no
// GPU (Mesa's software rasteriser does). One renderer belongs to one world (renderer_of);
// it is made on first use, on the thread that drives the world's frames, and every call
// comes from that thread.
//
// When EGL or GL cannot start, available() is false, error() says why (logged once as an
// error), and render() leaves the picture empty and returns false: the rest of a session
// goes on without pictures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace rehabvr::host {
class World;
}

namespace rehabvr::host::render {

class Camera;

// Conventions of every picture (docs/rendering.md):
// - Colour: material colours, light and ambient are linear values; texture files and the
//   picture are sRGB-encoded (a texel is decoded before shading, the result encoded when
//   written; blending happens on linear values).
// - Light: one directional light travelling along kLightDirection (world space: from above,
//   behind and left of a viewer looking along +Z), colour kLightColor, plus kAmbientColor
//   from everywhere. Meshes are lit on the side facing the camera; lines and text are not lit.
// - Transparency: a mesh whose drawn material has alpha below 1, a line whose colour has
//   alpha below 1, and every text label are drawn after all opaque items, from far to near
//   (by depth of their centre along the view), blended, testing depth without writing it.
//   Alpha 0 is not drawn at all.
inline constexpr glm::vec3 kLightDirection{0.3f, -1.0f, 0.4f};
inline constexpr glm::vec3 kLightColor{0.75f, 0.75f, 0.75f};
inline constexpr glm::vec3 kAmbientColor{0.35f, 0.35f, 0.37f};
inline constexpr int kMaxPictureSide = 8192;

// Where a picture is seen from without a Camera component: view (world to camera) and
// projection matrices, the eye's world position and the background colour.
struct ViewPoint {
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::vec3 eye{0.0f};
  glm::vec4 background{0.30f, 0.45f, 0.65f, 1.0f};  // linear, like every colour
};

class Renderer {
 public:
  explicit Renderer(World& world);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool available() const;
  const std::string& error() const;

  // Draws every active, enabled renderer and text label of the world as `camera` sees it
  // into a width x height target with a depth buffer and reads it back as RGB8, rows
  // top-down, into `rgb` (resized to width * height * 3; its capacity is reused, so a
  // steady caller allocates nothing per frame). Width and height must be 1..8192
  // (std::invalid_argument otherwise). Returns false (and leaves `rgb` empty) when
  // rendering is not available; a failure of GL while drawing throws std::runtime_error.
  bool render(const Camera& camera, int width, int height, std::vector<std::uint8_t>& rgb);
  // The same from a view point that changes nothing in the world.
  bool render(const ViewPoint& point, int width, int height, std::vector<std::uint8_t>& rgb);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The world's renderer, made on first use and destroyed with the world.
Renderer& renderer_of(World& world);

}  // namespace rehabvr::host::render
