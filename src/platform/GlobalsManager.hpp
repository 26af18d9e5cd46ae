#pragma once
// The process-wide holder of the session configuration, the last calibration
// and the last score record. The three objects are created together, in that
// order, the first time any of them is used, and live until the process ends;
// everyone reads and writes the same three. Main thread only (no locks).
#include <string>
#include <string_view>

#include "platform/Calibration.hpp"
#include "platform/ConfigurationManager.hpp"
#include "platform/TileGameScore.hpp"

namespace rehabvr::platform {

class GlobalsManager {
 public:
  GlobalsManager() = delete;

  static platform::ConfigurationManager& ConfigurationManager();
  static void SetConfigurationManager(platform::ConfigurationManager configuration);
  static Calibration& LastCalibration();
  static TileGameScore& LastGameScore();

  // See platform/ToLiteral.hpp.
  static std::string ToLiteral(std::string_view input);
};

}  // namespace rehabvr::platform
