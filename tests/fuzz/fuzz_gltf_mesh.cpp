// glTF meshes: any bytes given as a mesh file (a .glb when they start with the binary
// container's magic "glTF", else a .gltf) must end in a mesh or an error naming the
// file, never in a read outside the file's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz_support.hpp"
#include "host/render/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabvr;
  static const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("rehabvr-fuzz-gltf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const std::string text = fuzz::as_text(data, size);
  const bool binary = text.compare(0, 4, "glTF") == 0;
  const std::string path = (scratch / (binary ? "mesh.glb" : "mesh.gltf")).string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  try {
    const auto mesh = host::render::Mesh::from_gltf(path);
    std::size_t triangles = 0;
    for (const auto& part : mesh->data().parts) {
      REHABVR_FUZZ_CHECK(part.indices.size() % 3 == 0);
      for (std::uint32_t i : part.indices) REHABVR_FUZZ_CHECK(i < mesh->data().vertices.size());
      triangles += part.indices.size() / 3;
    }
    REHABVR_FUZZ_CHECK(triangles > 0);
  } catch (const std::runtime_error& e) {
    REHABVR_FUZZ_CHECK(std::string(e.what()).find(path) != std::string::npos);
  }
  std::filesystem::remove(path);
  return 0;
}
