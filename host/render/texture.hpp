#pragma once
// A texture: an RGBA8 picture, rows top-down, loaded from a PNG or JPEG file (or made
// from pixels in memory, e.g. a photograph taken in the scene).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/assets.hpp"
#include "host/registry.hpp"

namespace rehabvr::host::render {

class Texture : public Asset {
 public:
  static constexpr const char* kTypeName = "Texture";
  static void bind(Binder<Texture>&) {}

  Texture() = default;
  // `rgba` holds width * height * 4 bytes, rows top-down; throws std::invalid_argument otherwise.
  Texture(int width, int height, std::vector<std::uint8_t> rgba);

  // Reads a PNG or JPEG file; throws std::runtime_error naming the file and the reason.
  static std::shared_ptr<Texture> from_file(const std::string& path);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // Replaces the picture (same checks as the constructor); the renderer uploads it again.
  void set_pixels(int width, int height, std::vector<std::uint8_t> rgba);
  // Counts the changes of the picture, so a renderer knows when its copy is stale.
  std::uint64_t version() const { return version_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 0;
};

}  // namespace rehabvr::host::render
