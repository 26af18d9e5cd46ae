#include "platform/MistakePlatform.hpp"

#include <cmath>
#include <limits>

namespace rehabvr::platform {

std::string PercentText(float percent) {
  long long whole = 0;
  if (std::isfinite(percent)) {
    const float t = std::trunc(percent);
    // Counts are 32-bit, so the value fits easily; the bound keeps the cast defined.
    if (std::fabs(t) < 9.0e18f) whole = static_cast<long long>(t);
  }
  return std::to_string(whole) + " %";
}

std::string MistakePlatform::SuccessRateText(std::int32_t correct, std::int32_t total) {
  if (total == 0) return "0 %";
  const float ratio = static_cast<float>(correct) / static_cast<float>(total);
  return PercentText(ratio * 100.0f);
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
