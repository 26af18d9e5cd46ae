/*
 * Hands out references into one function-local static, built on the first call of whichever
 * accessor needs it.
 */
#include "platform/GlobalsManager.hpp"

#include "platform/ToLiteral.hpp"

namespace rehabvr::platform {

namespace {

struct Shared {
  platform::ConfigurationManager configuration;
  Calibration calibration;
  TileGameScore score;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

}  // namespace

platform::ConfigurationManager& GlobalsManager::ConfigurationManager() { return shared().configuration; }

void GlobalsManager::SetConfigurationManager(platform::ConfigurationManager configuration) {
  // Assigns into the existing object, so references obtained earlier stay valid and see the new
  // values.
  shared().configuration = std::move(configuration);
}

Calibration& GlobalsManager::LastCalibration() { return shared().calibration; }

TileGameScore& GlobalsManager::LastGameScore() { return shared().score; }

std::string GlobalsManager::ToLiteral(std::string_view input) { return platform::ToLiteral(input); }

}  // namespace rehabvr::platform
