/*
 * Guards JSON reading against deep nesting and shortens values for messages. The nesting check is
 * a single scan over the raw text that runs ahead of the parser, so it tracks strings and escapes
 * itself. The excerpt is built by recursion that stops as soon as the output reaches its limit.
 */
#include "host/json_input.hpp"

#include <fmt/format.h>

namespace rehabvr::host {

void check_json_nesting(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[[" fails at index 2 and is reported as byte 3, counting from one.
      if (++depth > max_depth)
        throw nlohmann::json::parse_error::create(
            101, i + 1, fmt::format("arrays and objects nest deeper than {} levels", max_depth), nullptr);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is left for the parser to report; decrementing there
      // would wrap the unsigned depth.
      --depth;
    }
  }
}

namespace {

// Appends `v` to `out` until `out` reaches `limit` characters; false once it did.
bool excerpt_into(const nlohmann::json& v, std::string& out, std::size_t limit) {
  if (out.size() >= limit) return false;
  if (v.is_array() || v.is_object()) {
    const bool object = v.is_object();
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      if (object) out += nlohmann::json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ':';
      if (!excerpt_into(*it, out, limit)) return false;
    }
    out += object ? '}' : ']';
    return out.size() < limit;
  }
  // Scalars: a string is the only one that can be long; quote at most the limit of it.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Cannot underflow, since the size test at the top has already returned for a full `out`.
    const std::size_t room = limit - out.size();
    // Cutting by bytes can split a UTF-8 character; the replace handler substitutes it where
    // dump() would otherwise throw.
    const std::string shown = nlohmann::json(s.size() > room ? s.substr(0, room) : s)
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += shown;
    return s.size() <= room && out.size() < limit;
  }
  out += v.dump();
  return out.size() < limit;
}

}  // namespace

std::string json_excerpt(const nlohmann::json& value, std::size_t max_length) {
  std::string out;
  if (!excerpt_into(value, out, max_length) && out.size() >= max_length) {
    out.resize(max_length);
    out += "...";
  }
  return out;
}

}  // namespace rehabvr::host
