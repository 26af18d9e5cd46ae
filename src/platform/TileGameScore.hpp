#pragma once
// The score record that a report carries: time, date, success rate and the
// mistake records of the session.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/MistakePlatform.hpp"

namespace rehabvr::platform {

class TileGameScore {
 public:
  // DateAndTime starts as the creation time in the plain form (DefaultDateTime).
  TileGameScore();

  std::int32_t OdkryvaniId = 0;  // never written to the report
  std::string DateAndTime;
  float GameTime = 0.0f;  // whole seconds
  std::optional<std::string> InfoText;
  std::optional<std::string> successRate;
  // Shared with the minigame sequence that owns the list; never null unless a
  // caller sets it so (then written as an empty list).
  std::shared_ptr<MistakeList> Mistakes = std::make_shared<MistakeList>();

  // The compact JSON form, keys in this order: DateAndTime, GameTime, InfoText,
  // successRate, Mistakes. Unset texts are written as "". Text that is not
  // valid UTF-8 is written with U+FFFD in its place.
  std::string ToJson() const;

  // Session time in whole seconds, halves to the even neighbour (12.5 -> 12,
  // 13.5 -> 14).
  static float RoundGameTime(float app_time);

  // Overall success over the records of a report: 100 × correct ÷ total
  // truncated to a whole number, followed by " %"; "0 %" when total is 0.
  static std::string SuccessRateText(std::int64_t correct, std::int64_t total);

  // What a scenario runner does when it prepares a report, once the mistake
  // record of its own scene has been appended to `mistakes`: id 11111, GameTime
  // from `app_time`, DateAndTime = `date_and_time`, successRate over every
  // record of the list, Mistakes = the list itself.
  void FillForReport(float app_time, std::shared_ptr<MistakeList> mistakes, std::string date_and_time);

  // The runner's log line for the session time: U+FFFD, "as ", and the time as
  // the shortest text that reads back as the same float ("600.5", "600").
  static std::string SessionTimeLogLine(float app_time);
};

}  // namespace rehabvr::platform
