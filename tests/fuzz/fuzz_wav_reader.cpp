// Sound files: any bytes are a clip or an error naming the file, for the scene's
// clips (header only) and for recordings read sample by sample.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "host/assets.hpp"
#include "yesno_tools/Wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  // libsndfile reads from a path: each process writes the input to a file of its own.
  static const std::string path =
      (fs::temp_directory_path() / ("rehabvr-fuzz-" + std::to_string(::getpid()) + ".wav")).string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  try {
    const auto clip = rehabvr::host::AudioClip::from_file(path);
    REHABVR_FUZZ_CHECK(std::isfinite(clip->length()) && clip->length() >= 0.0);
  } catch (const std::runtime_error& e) {
    REHABVR_FUZZ_CHECK(std::string(e.what()).find(path) != std::string::npos);
  }
  try {
    const auto rec = rehabvr::yesno_tools::ReadMonoRecording(path, 44100, 1 << 16);
    REHABVR_FUZZ_CHECK(rec.samples.size() <= (1u << 16));
    for (float s : rec.samples) REHABVR_FUZZ_CHECK(std::isfinite(s));
  } catch (const rehabvr::yesno_tools::WavError&) {
  }
  fs::remove(path);
  return 0;
}
