/*
 * Fills the score record of a session and turns it into text for a report. FillForReport sets
 * time, date, success rate and mistake list in one go, and ToJson then serialises whatever the
 * fields hold at that moment. The list is shared, so records appended between the two calls reach
 * the JSON but not the success rate already computed.
 */
#include "platform/TileGameScore.hpp"

#include <charconv>
#include <cmath>

#include "platform/DateAndTime.hpp"

namespace rehabvr::platform {

TileGameScore::TileGameScore() : DateAndTime(DefaultDateTime(std::chrono::system_clock::now())) {}

std::string TileGameScore::ToJson() const {
  nlohmann::ordered_json j;
  j["DateAndTime"] = DateAndTime;
  j["GameTime"] = GameTime;
  j["InfoText"] = InfoText.value_or("");
  j["successRate"] = successRate.value_or("");
  // Set before the null check, so a null list still yields "Mistakes":[].
  j["Mistakes"] = nlohmann::ordered_json::array();
  if (Mistakes)
    for (const auto& m : *Mistakes) j["Mistakes"].push_back(m.ToJson());
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

float TileGameScore::RoundGameTime(float app_time) {
  if (!std::isfinite(app_time)) return app_time;
  const double x = app_time;
  const double below = std::floor(x);
  const double rest = x - below;
  double r = below;
  // At exactly one half only an odd floor moves up: 13.5 has floor 13 and gives 14, 12.5 stays 12.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1.0;
  return static_cast<float>(r);
}

std::string TileGameScore::SuccessRateText(std::int64_t correct, std::int64_t total) {
  return PercentText(correct, total);
}

void TileGameScore::FillForReport(float app_time, std::shared_ptr<MistakeList> mistakes, std::string date_and_time) {
  OdkryvaniId = 11111;
  GameTime = RoundGameTime(app_time);
  DateAndTime = std::move(date_and_time);
  std::int64_t correct = 0, total = 0;
  if (mistakes)
    for (const auto& m : *mistakes) {
      correct += m.correctCount;
      total += m.totalCount;
    }
  successRate = SuccessRateText(correct, total);
  Mistakes = std::move(mistakes);
}

std::string TileGameScore::SessionTimeLogLine(float app_time) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, app_time);
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \xBD escape.
  return "\xEF\xBF\xBD"
         "as " +
         std::string(buf, res.ptr);
}

}  // namespace rehabvr::platform
