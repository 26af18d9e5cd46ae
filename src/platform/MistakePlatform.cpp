/*
 * Computes success percentages and writes a mistake record as JSON, with keys in insertion order.
 */
#include "platform/MistakePlatform.hpp"

namespace rehabvr::platform {

std::string PercentText(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "0 %";
  // Multiplies first, since part / whole alone would truncate to 0: 2 of 3 gives 200 / 3 = 66.
  return std::to_string(part * 100 / whole) + " %";
}

std::string MistakePlatform::SuccessRateText(std::int32_t correct, std::int32_t total) {
  return PercentText(correct, total);
}

nlohmann::ordered_json MistakePlatform::ToJson() const {
  nlohmann::ordered_json j;
  j["sceneName"] = sceneName;
  j["mistakes"] = mistakes;
  j["successRate"] = successRate;
  j["onTime"] = onTime;
  j["correctCount"] = correctCount;
  j["totalCount"] = totalCount;
  return j;
}

}  // namespace rehabvr::platform
