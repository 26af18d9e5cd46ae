// Scene files: any text given to the loader must end in a list of errors or a
// scene, never in a crash; a loaded scene then runs a few frames.
#include <cstdint>
#include <filesystem>
#include <string>

#include "components.hpp"
#include "fuzz_support.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"

namespace {
const rehabvr::host::Registry& registry() {
  static const rehabvr::host::Registry reg = [] {
    rehabvr::host::Registry r;
    rehabvr::register_all_components(r);
    return r;
  }();
  return reg;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabvr;
  static const std::string scratch =
      (std::filesystem::temp_directory_path() / ("rehabvr-fuzz-scene-" + std::to_string(::getpid()))).string();
  host::WorldSettings settings;
  settings.outbox_directory = scratch + "/outbox";
  settings.scene_directory = scratch + "/scenes";
  host::World world(&registry(), settings);
  const host::SceneFiles files(registry(), settings.scene_directory);
  const auto errors = files.load_text(world, fuzz::as_text(data, size), "fuzz.json");
  for (const auto& e : errors) REHABVR_FUZZ_CHECK(!e.empty());
  for (int i = 0; i < 3; ++i) world.step();
  return 0;
}
