// The main of every test program. Test cases run as separate processes, two or
// more at a time, and many of them write files under the temporary directory or
// keep requests in the per-user outbox. So that no test ever sees another's
// files (or resends another's stored requests to a port that a later test's
// server has taken), each process gets a private temporary root of its own:
// TMPDIR points into it, and XDG_STATE_HOME (the outbox's default home) too.
// The root goes with everything in it when the process ends normally.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class PrivateTempRoot {
 public:
  PrivateTempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rehabvr-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("cannot create the test's temporary directory");
      std::exit(1);
    }
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "tmp");
    std::filesystem::create_directories(root_ / "state");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  ~PrivateTempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  PrivateTempRoot(const PrivateTempRoot&) = delete;
  PrivateTempRoot& operator=(const PrivateTempRoot&) = delete;

 private:
  std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
  static PrivateTempRoot root;  // static: also removed when a test ends the process with exit()
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
