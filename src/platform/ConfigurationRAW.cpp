/*
 * Turns the text of a launch record into optional strings. The bytes first pass through repair,
 * which makes malformed characters readable, then through the JSON parser, and text_of finally
 * picks out one key at a time. Repairs and values of the wrong type are only reported in the
 * optional warnings list, while bad syntax or a top level that is not an object throws.
 */
#include "platform/ConfigurationRAW.hpp"

#include "host/json_input.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rehabvr::platform {

namespace {

// A missing key and an explicit null both give null silently; a number, boolean, array or object
// gives null with a warning.
std::optional<std::string> text_of(const nlohmann::json& record, const char* key, std::vector<std::string>* warnings) {
  auto it = record.find(key);
  if (it == record.end()) return std::nullopt;
  if (!it->is_string()) {
    if (warnings && !it->is_null())
      warnings->push_back(fmt::format("The launch record's \"{}\" is {}, not a text: it is ignored", key,
                                      it->is_number() ? "a number" : std::string("of type ") + it->type_name()));
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Reads exactly four hex digits starting at `at`. On false, `value` may hold a partial result and
// must not be used.
bool hex4(std::string_view in, std::size_t at, unsigned& value) {
  if (at + 4 > in.size()) return false;
  value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = in[k];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }
// True when the byte at `at` exists and lies in the range. A sequence cut off by the end of the
// text therefore counts as malformed instead of being read past the end.
bool cont(std::string_view in, std::size_t at, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  if (at >= in.size()) return false;
  const auto b = static_cast<unsigned char>(in[at]);
  return b >= lo && b <= hi;
}

// Writes the four-byte form only, so cp must lie between 0x10000 and 0x10FFFF: 0x1F600 becomes F0
// 9F 98 80.
void append_utf8(std::string& out, unsigned cp) {
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The launch record as a JSON reader accepts it: a lone surrogate escape
// (\ud83d without its pair), an encoded surrogate or any other ill-formed
// UTF-8 becomes U+FFFD; the modified UTF-8 of a Java bridge (a character
// outside the basic plane as two encoded surrogates, NUL as C0 80) becomes the
// character it stands for. Returns the number of characters repaired.
std::size_t repair(std::string_view in, std::string& out) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t repaired = 0;
  bool in_string = false;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      // The backslash and its follower are consumed together, so an escaped quote does not flip
      // in_string, and the second backslash of a double one does not start a new escape.
      if (in_string && c == '\\' && i + 1 < in.size()) {
        unsigned u = 0, lo = 0;
        if (in[i + 1] == 'u' && hex4(in, i + 2, u)) {
          if (is_high(u) && i + 12 <= in.size() && in[i + 6] == '\\' && in[i + 7] == 'u' && hex4(in, i + 8, lo) &&
              is_low(lo)) {
            // A proper pair stays as its twelve characters of escapes; the JSON parser joins them.
            out.append(in.substr(i, 12));
            i += 12;
          } else if (is_high(u) || is_low(u)) {
            out += "\\ufffd";
            ++repaired;
            i += 6;
          } else {
            out.append(in.substr(i, 6));
            i += 6;
          }
          continue;
        }
        out.append(in.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') in_string = !in_string;
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Modified UTF-8: NUL.
    if (c == 0xC0 && cont(in, i + 1, 0x80, 0x80)) {
      // JSON allows no raw NUL inside a string, hence the escape; outside a string an escape has
      // no meaning.
      out += in_string ? std::string_view("\\u0000") : kReplacement;
      ++repaired;
      i += 2;
      continue;
    }
    // Encoded surrogates: a pair is one character, a lone one is replaced.
    if (c == 0xED && cont(in, i + 1, 0xA0, 0xBF) && cont(in, i + 2)) {
      // Rebuilds the 16-bit unit from its three bytes: ED A0 BD gives 0xD000 | 0x800 | 0x3D =
      // 0xD83D.
      const unsigned first = 0xD000 | ((static_cast<unsigned char>(in[i + 1]) & 0x3F) << 6) |
                             (static_cast<unsigned char>(in[i + 2]) & 0x3F);
      // A second byte from B0 to BF already limits the unit to DC00-DFFF, so no is_low test
      // follows.
      if (is_high(first) && i + 6 <= in.size() && static_cast<unsigned char>(in[i + 3]) == 0xED &&
          cont(in, i + 4, 0xB0, 0xBF) && cont(in, i + 5)) {
        const unsigned second = 0xD000 | ((static_cast<unsigned char>(in[i + 4]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(in[i + 5]) & 0x3F);
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 6;
      } else {
        out += kReplacement;
        i += 3;
      }
      ++repaired;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence. The narrowed second-byte ranges refuse
    // overlong forms after E0 and F0, surrogates after ED and values above U+10FFFF after F4.
    std::size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF)
      len = cont(in, i + 1) ? 2 : 0;
    else if (c == 0xE0)
      len = cont(in, i + 1, 0xA0, 0xBF) && cont(in, i + 2) ? 3 : 0;
    else if (c == 0xED)
      len = cont(in, i + 1, 0x80, 0x9F) && cont(in, i + 2) ? 3 : 0;
    else if (c >= 0xE1 && c <= 0xEF)
      len = cont(in, i + 1) && cont(in, i + 2) ? 3 : 0;
    else if (c == 0xF0)
      len = cont(in, i + 1, 0x90, 0xBF) && cont(in, i + 2) && cont(in, i + 3) ? 4 : 0;
    else if (c >= 0xF1 && c <= 0xF3)
      len = cont(in, i + 1) && cont(in, i + 2) && cont(in, i + 3) ? 4 : 0;
    else if (c == 0xF4)
      len = cont(in, i + 1, 0x80, 0x8F) && cont(in, i + 2) && cont(in, i + 3) ? 4 : 0;
    if (len == 0) {
      // Skips a single byte, so a truncated sequence does not swallow what comes after it: E2 82
      // followed by a quote gives two replacements, and the quote still closes the string.
      out += kReplacement;
      ++repaired;
      ++i;
      continue;
    }
    out.append(in.substr(i, len));
    i += len;
  }
  return repaired;
}

}  // namespace

ConfigurationRAW ConfigurationRAW::FromJson(std::string_view text, std::vector<std::string>* warnings) {
  std::string repaired;
  if (const std::size_t n = repair(text, repaired); n > 0 && warnings)
    warnings->push_back(fmt::format(
        "The launch record holds {} malformed character(s) (a lone surrogate, modified UTF-8 or bytes that are not "
        "UTF-8): read as U+FFFD or as the character they stand for",
        n));
  nlohmann::json record;
  try {
    record = host::parse_json(repaired);
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors carry their position; a number out of range (1e400) only its text.
    throw std::invalid_argument(std::string("the launch record is not valid JSON: ") + e.what());
  }
  // Looking up a key in a JSON array finds nothing, so without this test an array would pass for a
  // record with every field null.
  if (!record.is_object())
    throw std::invalid_argument(std::string("the launch record is not a JSON object but ") + record.type_name());
  ConfigurationRAW raw;
  raw.sessionId = text_of(record, "sessionId", warnings);
  raw.reportsUrl = text_of(record, "reportsUrl", warnings);
  raw.sessionUrl = text_of(record, "sessionUrl", warnings);
  raw.finishedUrl = text_of(record, "finishedUrl", warnings);
  raw.scene = text_of(record, "scene", warnings);
  raw.side = text_of(record, "side", warnings);
  raw.position = text_of(record, "position", warnings);
  raw.lang = text_of(record, "lang", warnings);
  raw.diagnosis = text_of(record, "diagnosis", warnings);
  raw.difficulty = text_of(record, "difficulty", warnings);
  raw.runTime = text_of(record, "runTime", warnings);
  return raw;
}

}  // namespace rehabvr::platform
