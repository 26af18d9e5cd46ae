#pragma once
// The session configuration: the launch record converted into enumerations and
// texts. One instance lives in GlobalsManager for the whole process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ConfigurationRAW.hpp"

namespace rehabvr::host {
class LaunchIntent;
class Log;
}  // namespace rehabvr::host

namespace rehabvr::platform {

class ConfigurationManager {
 public:
  enum class SimulationHandPosition : std::int32_t { Left = 0, Right = 1, Both = 2 };
  enum class SimulationHumanPosition : std::int32_t { Standing = 0, Sitting = 1, Lying = 2 };
  enum class SimulationLanguage : std::int32_t { Czech = 0, English = 1, German = 2, Ukraine = 3 };
  enum class SimulationDiagnosis : std::int32_t { CMP = 0, RS = 1, Fyzio = 2 };
  enum class ApplicationLevel : std::int32_t { Easy = 0, Medium = 1, Hard = 2 };
  enum class ApplicationTime : std::int32_t { Ten = 10, Fifteen = 15 };

  // Reads the launch record from the string extra "vr-medical-data" of the
  // process-wide launching intent and applies it. Throws, changing nothing,
  // when the extra is absent (std::runtime_error) or its text is not a JSON
  // object (std::invalid_argument). A record that parses but lacks values is
  // no failure: the values it cannot convert keep their state.
  void InitConfigurationFromJSON();
  void InitConfigurationFromJSON(const host::LaunchIntent& intent);
  // The same; the record's warnings (repaired characters, values of the wrong
  // type) are added to `warnings` when given.
  void InitConfigurationFromJSON(const host::LaunchIntent& intent, std::vector<std::string>* warnings);

  // What every reader of the launch record does: InitConfigurationFromJSON(),
  // and on any failure the line "No intend. No config." (followed by a line
  // with the reason) in the log, the configuration unchanged. True when read.
  bool InitConfigurationFromJSONOrLog(host::Log& log);
  bool InitConfigurationFromJSONOrLog(const host::LaunchIntent& intent, host::Log& log);

  // Applies one raw record: known enumeration texts (exact, case-sensitive)
  // set their property, others leave it; the id and the three URLs are copied
  // as they are (null when missing).
  void ConvertFromRAWData(const ConfigurationRAW& raw);

  // "Easy", "Medium" or "Hard"; any other value of Applevel gives "Easy".
  std::string AppLevelSetup() const;
  // Level time in seconds: 900 for a 15-minute session, else 600.
  float AppFinalTimeSetup() const;

  SimulationHandPosition HandPosition() const { return handPosition_; }
  void SetHandPosition(SimulationHandPosition v) { handPosition_ = v; }
  SimulationHumanPosition HumanPosition() const { return humanPosition_; }
  void SetHumanPosition(SimulationHumanPosition v) { humanPosition_ = v; }
  SimulationLanguage ApplicationLanguage() const { return applicationLanguage_; }
  void SetApplicationLanguage(SimulationLanguage v) { applicationLanguage_ = v; }
  SimulationDiagnosis ApplicationDiagnosis() const { return applicationDiagnosis_; }
  void SetApplicationDiagnosis(SimulationDiagnosis v) { applicationDiagnosis_ = v; }
  ApplicationLevel Applevel() const { return applevel_; }
  void SetApplevel(ApplicationLevel v) { applevel_ = v; }
  ApplicationTime AppTime() const { return appTime_; }
  void SetAppTime(ApplicationTime v) { appTime_ = v; }
  const std::optional<std::string>& SessionID() const { return sessionID_; }
  void SetSessionID(std::optional<std::string> v) { sessionID_ = std::move(v); }
  const std::optional<std::string>& ReportsUrl() const { return reportsUrl_; }
  void SetReportsUrl(std::optional<std::string> v) { reportsUrl_ = std::move(v); }
  const std::optional<std::string>& SessionUrl() const { return sessionUrl_; }
  void SetSessionUrl(std::optional<std::string> v) { sessionUrl_ = std::move(v); }
  const std::optional<std::string>& FinishedUrl() const { return finishedUrl_; }
  void SetFinishedUrl(std::optional<std::string> v) { finishedUrl_ = std::move(v); }

  // Slot for the raw record; nothing fills it.
  std::optional<ConfigurationRAW> rawData;
  // Diagnostic text; nothing fills it (the platform-setup label shows it at start).
  std::optional<std::string> MyText;

 private:
  SimulationHandPosition handPosition_ = SimulationHandPosition::Right;
  SimulationHumanPosition humanPosition_ = SimulationHumanPosition::Standing;
  SimulationLanguage applicationLanguage_ = SimulationLanguage::Czech;
  SimulationDiagnosis applicationDiagnosis_ = SimulationDiagnosis::CMP;
  ApplicationLevel applevel_ = ApplicationLevel::Easy;
  ApplicationTime appTime_ = ApplicationTime::Ten;
  std::optional<std::string> sessionID_;
  std::optional<std::string> reportsUrl_;
  std::optional<std::string> sessionUrl_;
  std::optional<std::string> finishedUrl_;
};

// Names of the values, for messages ("Right", "Czech", "Fifteen", ...).
std::string_view to_string(ConfigurationManager::SimulationHandPosition v);
std::string_view to_string(ConfigurationManager::SimulationHumanPosition v);
std::string_view to_string(ConfigurationManager::SimulationLanguage v);
std::string_view to_string(ConfigurationManager::SimulationDiagnosis v);
std::string_view to_string(ConfigurationManager::ApplicationLevel v);
std::string_view to_string(ConfigurationManager::ApplicationTime v);

}  // namespace rehabvr::platform
