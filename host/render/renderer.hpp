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

namespace rehabvr::host {
class World;
}

namespace rehabvr::host::render {

class Camera;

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
  // steady caller allocates nothing per frame). Width and height must be 1..8192.
  // Returns false (and leaves `rgb` empty) when rendering is not available.
  bool render(const Camera& camera, int width, int height, std::vector<std::uint8_t>& rgb);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The world's renderer, made on first use and destroyed with the world.
Renderer& renderer_of(World& world);

}  // namespace rehabvr::host::render
