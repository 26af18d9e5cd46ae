#include "platform/ConfigurationRAW.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rehabvr::platform {

namespace {

std::optional<std::string> text_of(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ConfigurationRAW ConfigurationRAW::FromJson(std::string_view text) {
  nlohmann::json record;
  try {
    record = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::invalid_argument(std::string("the launch record is not valid JSON: ") + e.what());
  }
  if (!record.is_object())
    throw std::invalid_argument(std::string("the launch record is not a JSON object but ") + record.type_name());
  ConfigurationRAW raw;
  raw.sessionId = text_of(record, "sessionId");
  raw.reportsUrl = text_of(record, "reportsUrl");
  raw.sessionUrl = text_of(record, "sessionUrl");
  raw.finishedUrl = text_of(record, "finishedUrl");
  raw.scene = text_of(record, "scene");
  raw.side = text_of(record, "side");
  raw.position = text_of(record, "position");
  raw.lang = text_of(record, "lang");
  raw.diagnosis = text_of(record, "diagnosis");
  raw.difficulty = text_of(record, "difficulty");
  raw.runTime = text_of(record, "runTime");
  return raw;
}

}  // namespace rehabvr::platform
