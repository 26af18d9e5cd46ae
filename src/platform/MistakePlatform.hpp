#pragma once
// The mistake record of one scene or minigame part, as the report carries it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rehabvr::platform {

struct MistakePlatform {
  std::string sceneName;
  std::vector<std::string> mistakes;  // display names of the mistakes made
  std::string successRate;            // a whole number followed by " %"
  std::string onTime;                 // "Stihl" or "Nestihl"
  std::int32_t correctCount = 0;
  std::int32_t totalCount = 0;

  // The success rate of one record: correct ÷ total × 100 truncated toward
  // zero to a whole number, followed by " %"; "0 %" when total is 0.
  static std::string SuccessRateText(std::int32_t correct, std::int32_t total);

  // {"sceneName":...,"mistakes":[...],"successRate":...,"onTime":...,"correctCount":n,"totalCount":n}
  nlohmann::ordered_json ToJson() const;

  friend bool operator==(const MistakePlatform&, const MistakePlatform&) = default;
};

// The list of mistake records that a minigame sequence owns and the score
// record refers to (one shared list, not copies).
using MistakeList = std::vector<MistakePlatform>;

// "<p> %" with p = 100 × part ÷ whole truncated toward zero, computed exactly
// (in integers: single precision would give 52 for 53 of 100); "0 %" when
// whole is 0.
std::string PercentText(std::int64_t part, std::int64_t whole);

}  // namespace rehabvr::platform
