#pragma once
// The font the renderer draws text labels with: a TrueType font (DejaVu Sans from
// fonts-dejavu-core) rasterised once into a one-channel coverage atlas (stb_truetype),
// covering Latin with its Czech and German letters, Cyrillic with the Ukrainian ones,
// and a few signs. Characters outside the atlas are drawn as '?'.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace rehabvr::host::render {

// One corner of a glyph quad: position in the label's plane (metres, +X right, +Y up)
// and its texture coordinate in the atlas.
struct GlyphVertex {
  glm::vec2 position;
  glm::vec2 uv;
};

class FontAtlas {
 public:
  static constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr int kAtlasSize = 1024;

  // Reads and rasterises the font; throws std::runtime_error naming the file when it
  // cannot be read or is not a usable TrueType font.
  explicit FontAtlas(const std::string& font_path = kDefaultFontPath);

  // Coverage, kAtlasSize x kAtlasSize bytes, rows top-down.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  // Appends two triangles per visible character of `text` (UTF-8; '\n' breaks lines;
  // invalid bytes count as '?') to `out`, laid out `line_height` metres per line and
  // centred on the origin. Allocates only when `out` must grow.
  void layout(std::string_view text, float line_height, std::vector<GlyphVertex>& out) const;

 private:
  struct Glyph {
    float x0, y0, x1, y1;     // quad relative to the pen on the baseline, pixels, y down
    float u0, v0, u1, v1;     // atlas coordinates
    float advance;            // pixels
  };
  struct Range {
    std::uint32_t first;
    std::uint32_t count;
    std::size_t index;  // of the first glyph in glyphs_
  };
  const Glyph& glyph(std::uint32_t code_point) const;
  float line_width(std::string_view line) const;

  std::vector<std::uint8_t> pixels_;
  std::vector<Glyph> glyphs_;
  std::vector<Range> ranges_;
  std::size_t fallback_ = 0;  // index of '?'
  float ascent_ = 0.0f;       // pixels above the baseline
  float line_pixels_ = 0.0f;  // ascent - descent + gap
};

}  // namespace rehabvr::host::render
