#include "platform/ToLiteral.hpp"

#include <cstdint>

namespace rehabvr::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Above U+FFFF the offset from 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// giving 0xD83D and 0xDE00.
void append_code_point(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::u16string Utf16Units(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no UTF-8 sequence yields more units than it has bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    std::uint32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they fall
    // to the replacement branch, as stray continuation bytes do.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(s[j]);
      // Only the second byte has a range that depends on the lead byte.
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);  // the lead byte and its valid continuation bytes
      // j stops at the offending byte, which is decoded afresh: E2 82 41 gives one U+FFFD and then
      // "A".
      i = j;
      continue;
    }
    append_code_point(out, cp);
    i = j;
  }
  return out;
}

std::string ToLiteral(std::string_view input) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(input.size() + 2);
  out.push_back('"');
  for (const char16_t c : Utf16Units(input)) {
    switch (c) {
      case 0: out += "\\0"; break;
      case 7: out += "\\a"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 11: out += "\\v"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 32 && c <= 126) {
          out.push_back(static_cast<char>(c));
        } else {
          out += "\\u";
          out.push_back(kHex[(c >> 12) & 0xF]);
          out.push_back(kHex[(c >> 8) & 0xF]);
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace rehabvr::platform
