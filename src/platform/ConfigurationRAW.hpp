#pragma once
// The launch record exactly as the launcher sends it: eleven texts, each one
// null when its key is missing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabvr::platform {

struct ConfigurationRAW {
  std::optional<std::string> sessionId;
  std::optional<std::string> reportsUrl;
  std::optional<std::string> sessionUrl;
  std::optional<std::string> finishedUrl;
  std::optional<std::string> scene;
  std::optional<std::string> side;
  std::optional<std::string> position;
  std::optional<std::string> lang;
  std::optional<std::string> diagnosis;
  std::optional<std::string> difficulty;
  std::optional<std::string> runTime;

  // Reads a launch record. The eleven keys are matched by name; other keys are
  // ignored; a key that is missing, or whose value is not a JSON string
  // (a number, true, null, an object, ...), leaves its field null.
  // Malformed characters (a lone surrogate escape, modified UTF-8 as a Java
  // bridge writes it, other bytes that are not UTF-8) are read as U+FFFD or as
  // the character they stand for. Each such repair, and each of the keys whose
  // value has the wrong type, adds one line to `warnings` (when given).
  // Throws std::invalid_argument when the text is not JSON or not a JSON object.
  static ConfigurationRAW FromJson(std::string_view text, std::vector<std::string>* warnings = nullptr);

  friend bool operator==(const ConfigurationRAW&, const ConfigurationRAW&) = default;
};

}  // namespace rehabvr::platform
