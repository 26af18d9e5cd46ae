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

  // Where a layout in pieces has got to; a fresh cursor starts at the beginning.
  struct Cursor {
    std::size_t at = 0;          // byte of the next character
    std::size_t line_start = 0;  // the current line's bytes
    std::size_t line_end = 0;
    float pen = 0.0f;       // pixels from the block's centre line
    float baseline = 0.0f;  // pixels from the block's top
    float block = 0.0f;     // the block's height in pixels
    bool begun = false;
    bool done = false;
  };
  // As layout, from `cursor` on and at most `max_glyphs` characters' triangles at a time,
  // so that a long text is drawn in pieces of a bounded size: call it until
  // `cursor.done`. The pieces together are what layout() gives.
  void layout_part(std::string_view text, float line_height, Cursor& cursor, std::size_t max_glyphs,
                   std::vector<GlyphVertex>& out) const;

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
  void start_line(std::string_view text, std::size_t start, Cursor& cursor) const;

  std::vector<std::uint8_t> pixels_;
  std::vector<Glyph> glyphs_;
  std::vector<Range> ranges_;
  std::size_t fallback_ = 0;  // index of '?'
  float ascent_ = 0.0f;       // pixels above the baseline
  float line_pixels_ = 0.0f;  // ascent - descent + gap
};

}  // namespace rehabvr::host::render
