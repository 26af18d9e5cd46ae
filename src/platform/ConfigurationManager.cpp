/*
 * Turns the JSON text carried by the launching intent into typed session settings. The
 * InitConfigurationFromJSON overloads funnel into the one that takes an intent and a warning list;
 * it parses the text into a ConfigurationRAW and passes that to ConvertFromRAWData, which fills
 * the members. Those overloads throw on failure, while the OrLog pair catches, logs and returns
 * false. The remaining functions turn settings into text or seconds.
 */
#include "platform/ConfigurationManager.hpp"

#include <stdexcept>

#include "host/launch_intent.hpp"
#include "host/log.hpp"

namespace rehabvr::platform {

using CM = ConfigurationManager;

void ConfigurationManager::InitConfigurationFromJSON() { InitConfigurationFromJSON(host::LaunchIntent::current()); }

void ConfigurationManager::InitConfigurationFromJSON(const host::LaunchIntent& intent) {
  // The null list means that the caller does not collect parse warnings.
  InitConfigurationFromJSON(intent, nullptr);
}

void ConfigurationManager::InitConfigurationFromJSON(const host::LaunchIntent& intent,
                                                     std::vector<std::string>* warnings) {
  const std::optional<std::string> text = intent.string_extra(host::kMedicalDataExtra);
  if (!text)
    throw std::runtime_error("the launching intent has no string extra \"" + std::string(host::kMedicalDataExtra) +
                             "\"");
  // Parsing finishes before the conversion begins, so a text that makes the parser throw leaves
  // the earlier settings untouched.
  ConvertFromRAWData(ConfigurationRAW::FromJson(*text, warnings));
}

bool ConfigurationManager::InitConfigurationFromJSONOrLog(host::Log& log) {
  return InitConfigurationFromJSONOrLog(host::LaunchIntent::current(), log);
}

bool ConfigurationManager::InitConfigurationFromJSONOrLog(const host::LaunchIntent& intent, host::Log& log) {
  // Declared outside the try block but logged only after a successful read; on failure the
  // collected warnings are dropped and only the failure is logged.
  std::vector<std::string> warnings;
  try {
    InitConfigurationFromJSON(intent, &warnings);
    for (const auto& w : warnings) log.warning(w);
    return true;
  } catch (const std::exception& e) {
    log.warning("No intend. No config.");
    log.info(std::string("Launch record not read: ") + e.what());
  } catch (...) {
    // Catches what does not derive from std::exception; there is no message to add, so only the
    // general warning is written.
    log.warning("No intend. No config.");
  }
  return false;
}

// Each coded setting changes only when its text is recognised. A missing or unknown text keeps the
// present value, so a second call can leave a mix of old and new settings.
void ConfigurationManager::ConvertFromRAWData(const ConfigurationRAW& raw) {
  // The match is exact and case-sensitive: "left" is accepted, "Left" is not, and an absent value
  // matches nothing.
  const auto is = [](const std::optional<std::string>& v, std::string_view text) { return v && *v == text; };

  if (is(raw.side, "left"))
    handPosition_ = SimulationHandPosition::Left;
  else if (is(raw.side, "right"))
    handPosition_ = SimulationHandPosition::Right;
  else if (is(raw.side, "both"))
    handPosition_ = SimulationHandPosition::Both;

  if (is(raw.position, "sitting"))
    humanPosition_ = SimulationHumanPosition::Sitting;
  else if (is(raw.position, "standing"))
    humanPosition_ = SimulationHumanPosition::Standing;
  else if (is(raw.position, "lying"))
    humanPosition_ = SimulationHumanPosition::Lying;

  if (is(raw.lang, "cs-CZ"))
    applicationLanguage_ = SimulationLanguage::Czech;
  else if (is(raw.lang, "en-US"))
    applicationLanguage_ = SimulationLanguage::English;
  else if (is(raw.lang, "de-DE"))
    applicationLanguage_ = SimulationLanguage::German;
  else if (is(raw.lang, "ua-UA"))
    applicationLanguage_ = SimulationLanguage::Ukraine;

  if (is(raw.difficulty, "easy"))
    applevel_ = ApplicationLevel::Easy;
  else if (is(raw.difficulty, "medium"))
    applevel_ = ApplicationLevel::Medium;
  else if (is(raw.difficulty, "hard"))
    applevel_ = ApplicationLevel::Hard;

  // A text such as "20min" matches neither branch and keeps the current time.
  if (is(raw.runTime, "10min"))
    appTime_ = ApplicationTime::Ten;
  else if (is(raw.runTime, "15min"))
    appTime_ = ApplicationTime::Fifteen;

  // Unlike the settings above, these four are overwritten on every call, whatever the record
  // holds.
  sessionID_ = raw.sessionId;
  reportsUrl_ = raw.reportsUrl;
  sessionUrl_ = raw.sessionUrl;
  finishedUrl_ = raw.finishedUrl;
}

std::string ConfigurationManager::AppLevelSetup() const {
  // Easy shares the default branch with any value outside the enumeration, so the result is one of
  // three words.
  switch (applevel_) {
    case ApplicationLevel::Medium: return "Medium";
    case ApplicationLevel::Hard: return "Hard";
    default: return "Easy";
  }
}

// Seconds: 15 × 60 = 900, and 10 × 60 = 600 for every value other than Fifteen.
float ConfigurationManager::AppFinalTimeSetup() const { return appTime_ == ApplicationTime::Fifteen ? 900.0f : 600.0f; }

// This and the overloads below have no default branch, so a compiler with switch warnings on can
// point out an enumerator that was added but not handled. The "?" is reached only by a value
// outside the enumeration.
std::string_view to_string(CM::SimulationHandPosition v) {
  switch (v) {
    case CM::SimulationHandPosition::Left: return "Left";
    case CM::SimulationHandPosition::Right: return "Right";
    case CM::SimulationHandPosition::Both: return "Both";
  }
  return "?";
}

std::string_view to_string(CM::SimulationHumanPosition v) {
  switch (v) {
    case CM::SimulationHumanPosition::Standing: return "Standing";
    case CM::SimulationHumanPosition::Sitting: return "Sitting";
    case CM::SimulationHumanPosition::Lying: return "Lying";
  }
  return "?";
}

std::string_view to_string(CM::SimulationLanguage v) {
  switch (v) {
    case CM::SimulationLanguage::Czech: return "Czech";
    case CM::SimulationLanguage::English: return "English";
    case CM::SimulationLanguage::German: return "German";
    case CM::SimulationLanguage::Ukraine: return "Ukraine";
  }
  return "?";
}

std::string_view to_string(CM::SimulationDiagnosis v) {
  switch (v) {
    case CM::SimulationDiagnosis::CMP: return "CMP";
    case CM::SimulationDiagnosis::RS: return "RS";
    case CM::SimulationDiagnosis::Fyzio: return "Fyzio";
  }
  return "?";
}

// Gives the same words as AppLevelSetup for the three levels, but an unknown value becomes "?"
// here and "Easy" there.
std::string_view to_string(CM::ApplicationLevel v) {
  switch (v) {
    case CM::ApplicationLevel::Easy: return "Easy";
    case CM::ApplicationLevel::Medium: return "Medium";
    case CM::ApplicationLevel::Hard: return "Hard";
  }
  return "?";
}

// Yields the enumerator's name; the length in seconds comes from AppFinalTimeSetup.
std::string_view to_string(CM::ApplicationTime v) {
  switch (v) {
    case CM::ApplicationTime::Ten: return "Ten";
    case CM::ApplicationTime::Fifteen: return "Fifteen";
  }
  return "?";
}

}  // namespace rehabvr::platform
