/*
 * Holds RGBA8 pixels whose byte count always matches their size once set: both the pixel
 * constructor and the file loader go through set_pixels(), which checks, stores and counts the
 * change.
 */
#include "host/render/texture.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <stb_image.h>

namespace rehabvr::host::render {

namespace {
void check_pixels(int width, int height, const std::vector<std::uint8_t>& rgba) {
  // Widening before the multiplication keeps large sides from overflowing int. A 2 x 2 picture
  // needs exactly 16 bytes.
  if (width <= 0 || height <= 0 ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 != rgba.size())
    throw std::invalid_argument(fmt::format("a texture of {} x {} needs {} x {} x 4 bytes, given {}", width, height,
                                            width, height, rgba.size()));
}
}  // namespace

Texture::Texture(int width, int height, std::vector<std::uint8_t> rgba) { set_pixels(width, height, std::move(rgba)); }

void Texture::set_pixels(int width, int height, std::vector<std::uint8_t> rgba) {
  // Checked before anything is assigned, so a throw leaves the old picture and version intact.
  check_pixels(width, height, rgba);
  width_ = width;
  height_ = height;
  pixels_ = std::move(rgba);
  ++version_;
}

std::shared_ptr<Texture> Texture::from_file(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  stbi_set_flip_vertically_on_load(0);
  // The last argument makes stb_image deliver four channels whatever the file holds; `channels`
  // only receives the file's own count.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    throw std::runtime_error(fmt::format("cannot read the picture {}: {}", path, why ? why : "unknown reason"));
  }
  std::vector<std::uint8_t> rgba(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  auto t = std::make_shared<Texture>(w, h, std::move(rgba));
  return t;
}

}  // namespace rehabvr::host::render
