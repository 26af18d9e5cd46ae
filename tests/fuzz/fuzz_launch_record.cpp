// Launch records: any text of the intent's extra is read or refused with the
// logged reason; the configuration stays usable either way.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "host/launch_intent.hpp"
#include "host/log.hpp"
#include "platform/ConfigurationManager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabvr;
  host::LaunchIntent intent;
  intent.set_string_extra(std::string(host::kMedicalDataExtra), fuzz::as_text(data, size));
  host::Log log;
  platform::ConfigurationManager config;
  config.InitConfigurationFromJSONOrLog(intent, log);
  const float time = config.AppFinalTimeSetup();
  REHABVR_FUZZ_CHECK(time == 600.0f || time == 900.0f);
  REHABVR_FUZZ_CHECK(!config.AppLevelSetup().empty());
  return 0;
}
