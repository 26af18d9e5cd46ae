#pragma once
// A page in a real browser: headless Chromium loads a URL and takes a
// screenshot, which is read back as RGB pixels (stb_image; link PkgConfig::STB).
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace rehabvr::test_support {

struct Rgb {
  int r, g, b;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

inline bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Loads the page in headless Chromium and reads the screenshot back.
inline Screenshot screenshot(const std::string& url, const TempDir& dir) {
  const std::string png = dir / "page.png";
  const std::string home = dir / "home";
  std::filesystem::create_directories(home);
  // Chromium refuses to run as root inside its sandbox.
  const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
  const std::string command = "HOME='" + home + "' chromium --headless" + sandbox +
                              " --disable-gpu --no-first-run --disable-background-networking"
                              " --disable-component-update --disable-sync --disable-quic --timeout=15000"
                              " --user-data-dir='" +
                              (dir / "profile") + "' --window-size=900,600 --screenshot='" + png + "' '" + url +
                              "' > '" + (dir / "chromium.log") + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command << "\n" << slurp(dir / "chromium.log");
  Screenshot shot;
  int channels = 0;
  std::uint8_t* pixels = stbi_load(png.c_str(), &shot.width, &shot.height, &channels, 3);
  if (!pixels) {
    ADD_FAILURE() << "no screenshot at " << png << ": " << stbi_failure_reason() << "\n" << slurp(dir / "chromium.log");
    return shot;
  }
  shot.rgb.assign(pixels, pixels + static_cast<std::size_t>(shot.width) * shot.height * 3);
  stbi_image_free(pixels);
  return shot;
}

}  // namespace rehabvr::test_support
