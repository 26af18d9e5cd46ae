#pragma once
// What the parts of the scene loader share (scene_file.cpp, scene_assets.cpp,
// scene_hooks.cpp, scene_nodes.cpp); not for use outside the loader.
#include <filesystem>
#include <string>

namespace rehabvr::host::scene_loading {

// The whole of a file; throws std::runtime_error ("cannot open <path>").
std::string read_file(const std::filesystem::path& p);

}  // namespace rehabvr::host::scene_loading
