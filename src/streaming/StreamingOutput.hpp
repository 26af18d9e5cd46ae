#pragma once
// What a program that streams the trainee's view gives its world
// (World::provide<StreamingOutput>): where the frames go, where the ticks come
// from, and how pictures are made. A world without one streams nothing: the
// capture loop then says so once and opens no socket, so headless runs and
// tests of other scenes never touch the stream's ports.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rehabvr/streaming/Sender.hpp"

namespace rehabvr::host {
class World;
namespace render {
class Camera;
}
}  // namespace rehabvr::host

namespace rehabvr::streaming {

struct StreamingOutput {
  SenderSettings sender;

  // Makes the stream's sender. Empty: a Sender with `sender`, writing its lines
  // to standard output.
  using MakeSender = std::function<std::unique_ptr<Sender>(const SenderSettings&)>;
  MakeSender make_sender;

  // Draws `camera`'s view into `rgb` (RGB8, rows top-down, width * height * 3
  // bytes); false when there is no picture. Called on the main thread. Empty:
  // the world's off-screen renderer.
  using Render = std::function<bool(host::World&, const host::render::Camera&, int width, int height,
                                    std::vector<std::uint8_t>& rgb)>;
  Render render;
};

}  // namespace rehabvr::streaming
