// `rehabvr snapshot` as a process: the bundled example scene to a PNG, bad options refused.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include "support/temp_dir.hpp"

namespace {

using rehabvr::test_support::slurp;
using rehabvr::test_support::TempDir;
using ::testing::HasSubstr;

int run(const std::string& args, const TempDir& dir, std::string& err, const std::string& env = "") {
  const std::string command = fmt::format("{} '{}' snapshot {} >'{}' 2>'{}' </dev/null", env, REHABVR_EXE, args,
                                          dir / "out.txt", dir / "err.txt");
  const int raw = std::system(command.c_str());
  err = slurp(dir / "err.txt");
  // std::system returns a wait status that must be unpacked. The -1 lies outside the exit codes 0
  // to 255, so it can't pass for an expected status.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(SnapshotCommand, WritesAPngOfTheExampleScene) {
  TempDir dir;
  std::string err;
  ASSERT_EQ(run("example --at 1 --width 200 --height 100 --out '" + dir / "ex.png" + "'", dir, err), 0) << err;
  int w = 0, h = 0, channels = 0;
  // The final 3 asks for RGB whatever the file holds; channels receives the file's own count.
  unsigned char* px = stbi_load((dir / "ex.png").c_str(), &w, &h, &channels, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  stbi_image_free(px);
  EXPECT_THAT(slurp(dir / "out.txt"), HasSubstr("200x100 picture at 1.000 s from CenterEyeAnchor"));
}

TEST(SnapshotCommand, RefusesBadOptionsWithStatus2) {
  TempDir dir;
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {"example --out x.png", "--at is required"},
      {"example --at 1", "--out is required"},
      {"example --at soon --out x.png", "--at: must be a scene time"},
      {"example --at 1 --out x.png --width 0", "--width: must be a whole number of pixels from 1 to 8192, not \"0\""},
      {"example --at 1 --out x.png --height 1.5", "--height: must be a whole number"},
      {"nothere --at 1 --out x.png", "nothere"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, dir, err), 2) << c.args;
    EXPECT_THAT(err, HasSubstr(c.says)) << c.args;
  }
}

TEST(SnapshotCommand, WithoutAnEglDriverFailsWithStatus1AndWritesNothing) {
  TempDir dir;
  std::string err;
  // Both variables point the EGL vendor lookup at paths that don't exist, so no driver is found
  // even on a machine that has one. The expected 1 keeps this apart from the 2 of refused options.
  EXPECT_EQ(run("example --at 0.5 --out '" + dir / "x.png" + "'", dir, err,
                "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json __EGL_VENDOR_LIBRARY_DIRS=/nonexistent"),
            1);
  EXPECT_THAT(err, HasSubstr("rehabvr snapshot: Rendering is not available: "));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
