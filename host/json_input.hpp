#pragma once
// JSON that comes from outside the program (scene files, trainee scripts, launch
// records, request bodies) is read through these functions.
//
// Its arrays and objects may nest at most kMaxJsonNesting levels deep: deeper text
// is refused before it is parsed, with a parse error that gives the byte where the
// limit was passed, so no recursive step of a reader, a printer or a message can
// run out of stack on it. A scene's node tree uses two levels per node level
// ("children" array and node object), so scenes may nest about 60 node levels.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rehabvr::host {

inline constexpr std::size_t kMaxJsonNesting = 128;

// Throws nlohmann::json::parse_error (id 101, like the library's own syntax errors)
// when arrays and objects in `text` nest deeper than `max_depth`. Brackets inside
// strings do not count. Linear in the text, allocates nothing.
void check_json_nesting(std::string_view text, std::size_t max_depth = kMaxJsonNesting);

// check_json_nesting, then the library's parser.
template <class Json = nlohmann::json>
Json parse_json(std::string_view text, std::size_t max_depth = kMaxJsonNesting) {
  check_json_nesting(text, max_depth);
  return Json::parse(text);
}

// A value as JSON text for a message, cut to about `max_length` characters (with
// "..." where it was cut): a message quotes what an author wrote without copying a
// huge value whole. The work is bounded by `max_length`, not by the value's size.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_length = 80);

}  // namespace rehabvr::host
