// Trainee scripts: any text is a script or a ScriptError naming the file.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "host/runner/trainee_script.hpp"

// Parses the input as script text and aborts when an accepted script's actions run back in time or
// a ScriptError leaves out the file name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabvr::host::runner;
  static const ActionTable table = ActionTable::standard();
  try {
    const TraineeScript script = parse_script(rehabvr::fuzz::as_text(data, size), "fuzz-script.json", table);
    // Starts at 1, so an empty script skips the loop; equal times pass.
    for (std::size_t i = 1; i < script.actions.size(); ++i)
      REHABVR_FUZZ_CHECK(script.actions[i - 1].at <= script.actions[i].at);
  } catch (const ScriptError& e) {
    REHABVR_FUZZ_CHECK(std::string(e.what()).find("fuzz-script.json") != std::string::npos);
  }
  return 0;
}
