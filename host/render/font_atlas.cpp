/*
 * Rasterises fixed ranges of characters into one atlas and lays out UTF-8 text as textured
 * triangles taken from it. The constructor does all the font work and fills the metrics, ranges
 * and glyph table; layout afterwards only reads them, so the font data is dropped once
 * construction ends. Progress through a text lives in the caller's cursor, not in the atlas, and
 * both measuring and drawing decode through the same function, so widths match what is drawn.
 */
#include "host/render/font_atlas.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stb_truetype.h>

namespace rehabvr::host::render {

namespace {

// Pixel height the glyphs are rasterised at; a label of any size scales them.
constexpr float kPixelHeight = 48.0f;

// Both ends are inclusive, hence the + 1 wherever characters are counted.
struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};
// ASCII; Latin-1 and Latin Extended-A (Czech, German); Cyrillic with Ukrainian Ґ ґ;
// dashes, quotes, ellipsis, euro.
constexpr std::array<CodeRange, 5> kRanges{
    {{0x20, 0x7E}, {0xA0, 0x17F}, {0x400, 0x45F}, {0x490, 0x491}, {0x2010, 0x20AC}}};

// Decodes one UTF-8 code point at text[i], advancing i; malformed input gives '?'.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  int extra = 0;
  std::uint32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07;
  } else {
    ++i;
    return '?';
  }
  // The last continuation byte sits at i + extra, so that must lie below the size. The whole
  // remainder becomes one '?', and i at the end stops the callers' loops.
  if (i + extra >= text.size()) {  // cut off
    i = text.size();
    return '?';
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      // Stops on the offending byte without consuming it, so it is decoded next as a start byte; k
      // is at least 1, so i still advances.
      i += k;
      return '?';
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

FontAtlas::FontAtlas(const std::string& font_path) {
  std::ifstream in(font_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the font file " + font_path);
  const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  if (font.empty() || stbtt_GetFontOffsetForIndex(font.data(), 0) < 0 ||
      !stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0)))
    throw std::runtime_error("not a usable TrueType font: " + font_path);

  const float scale = stbtt_ScaleForPixelHeight(&info, kPixelHeight);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  ascent_ = static_cast<float>(ascent) * scale;
  // The font's descent is negative below the baseline, so subtracting it adds to the height.
  line_pixels_ = static_cast<float>(ascent - descent + gap) * scale;

  std::size_t total = 0;
  for (const auto& r : kRanges) total += r.last - r.first + 1;
  // Sized in full beforehand, because the pack ranges keep pointers into it that a reallocation
  // would break.
  std::vector<stbtt_packedchar> packed(total);
  std::vector<stbtt_pack_range> ranges;
  std::size_t at = 0;
  for (const auto& r : kRanges) {
    const auto count = static_cast<int>(r.last - r.first + 1);
    stbtt_pack_range pr{};
    pr.font_size = kPixelHeight;
    pr.first_unicode_codepoint_in_range = static_cast<int>(r.first);
    pr.num_chars = count;
    pr.chardata_for_range = packed.data() + at;
    ranges.push_back(pr);
    // The same offset serves packed and glyphs_: ASCII takes 95 entries, so 0xA0 is entry 95.
    ranges_.push_back(Range{r.first, static_cast<std::uint32_t>(count), at});
    at += static_cast<std::size_t>(count);
  }

  pixels_.assign(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
  stbtt_pack_context pack;
  if (!stbtt_PackBegin(&pack, pixels_.data(), kAtlasSize, kAtlasSize, 0, 1, nullptr))
    throw std::runtime_error("cannot prepare the font atlas");
  // A glyph missing from the font is packed as an empty box; a full atlas returns 0.
  const int ok = stbtt_PackFontRanges(&pack, font.data(), 0, ranges.data(), static_cast<int>(ranges.size()));
  // Ended before the result is tested, so the packer's memory is released on failure too.
  stbtt_PackEnd(&pack);
  if (!ok) throw std::runtime_error("the font atlas is too small for " + font_path);

  glyphs_.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    float x = 0.0f, y = 0.0f;
    stbtt_aligned_quad q;
    // x and y start at 0 for each glyph, which makes the quad relative to the pen.
    stbtt_GetPackedQuad(packed.data(), kAtlasSize, kAtlasSize, static_cast<int>(i), &x, &y, &q, 0);
    glyphs_.push_back(Glyph{q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, packed[i].xadvance});
  }
  // Works because the first range starts at 0x20 and at entry 0: 0x3F - 0x20 = 31.
  fallback_ = '?' - 0x20;
}

const FontAtlas::Glyph& FontAtlas::glyph(std::uint32_t cp) const {
  for (const auto& r : ranges_)
    if (cp >= r.first && cp - r.first < r.count) return glyphs_[r.index + (cp - r.first)];
  return glyphs_[fallback_];
}

float FontAtlas::line_width(std::string_view line) const {
  float w = 0.0f;
  for (std::size_t i = 0; i < line.size();) w += glyph(next_code_point(line, i)).advance;
  return w;
}

void FontAtlas::layout(std::string_view text, float line_height, std::vector<GlyphVertex>& out) const {
  Cursor cursor;
  // The largest size_t serves as no limit, so one call runs to the end.
  layout_part(text, line_height, cursor, static_cast<std::size_t>(-1), out);
}

void FontAtlas::start_line(std::string_view text, std::size_t start, Cursor& c) const {
  c.line_start = c.at = start;
  c.line_end = text.find('\n', start);
  if (c.line_end == std::string_view::npos) c.line_end = text.size();
  c.pen = -0.5f * line_width(text.substr(start, c.line_end - start));
}

void FontAtlas::layout_part(std::string_view text, float line_height, Cursor& c, std::size_t max_glyphs,
                            std::vector<GlyphVertex>& out) const {
  if (c.done) return;
  // Written as a negation so that a NaN height ends the layout too.
  if (text.empty() || !(line_height > 0.0f)) {
    c.done = true;
    return;
  }
  const float k = line_height / line_pixels_;  // metres per atlas pixel
  // Set up on the first piece only. Later pieces must pass the same text and line height, since
  // the cursor holds byte offsets and pixel positions for them.
  if (!c.begun) {
    std::size_t lines = 1;
    for (char ch : text) lines += ch == '\n';
    // Baseline of the first line, in pixels from the top of the block; the block is centred.
    c.block = line_pixels_ * static_cast<float>(lines);
    c.baseline = ascent_;
    c.begun = true;
    start_line(text, 0, c);
  }
  std::size_t glyphs = 0;
  while (true) {
    const std::string_view line = text.substr(c.line_start, c.line_end - c.line_start);
    while (c.at < c.line_end) {
      // Tested before decoding, so c.at still names the undrawn character and the next piece
      // resumes there. Only drawn glyphs count, not spaces.
      if (glyphs >= max_glyphs) return;
      std::size_t i = c.at - c.line_start;
      const std::uint32_t cp = next_code_point(line, i);
      c.at = c.line_start + i;
      const Glyph& g = glyph(cp);
      if (g.x1 > g.x0 && g.y1 > g.y0 && cp != ' ') {
        // Pixel coordinates (y down from the block's top) to metres (y up from the centre).
        const auto at = [&](float px, float py, float u, float v) {
          return GlyphVertex{{(c.pen + px) * k, (0.5f * c.block - (c.baseline + py)) * k}, {u, v}};
        };
        const GlyphVertex a = at(g.x0, g.y1, g.u0, g.v1), b = at(g.x1, g.y1, g.u1, g.v1),
                          cc = at(g.x1, g.y0, g.u1, g.v0), d = at(g.x0, g.y0, g.u0, g.v0);
        out.insert(out.end(), {a, b, cc, a, cc, d});
        ++glyphs;
      }
      c.pen += g.advance;
    }
    c.baseline += line_pixels_;
    // A text ending in '\n' still gets its empty last line, matching the line count above.
    if (c.line_end == text.size()) {
      c.done = true;
      return;
    }
    start_line(text, c.line_end + 1, c);
  }
}

}  // namespace rehabvr::host::render
