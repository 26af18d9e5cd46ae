#pragma once
// The command line run as a real process, its output caught in files of a test's
// temporary directory.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace rehabvr::test_support {

struct Result {
  int status = -1;  // the exit status; -1 when the process did not exit normally
  std::string out, err;
};

// Single-quoted for the shell.
inline std::string q(const std::string& s) { return "'" + s + "'"; }

// Runs `exe args` through env(1) with `env` ("-u NAME", "NAME=value", ... or ""), no
// standard input, standard output and error to files of `dir`.
inline Result run_process(const std::string& exe, const std::string& args, const TempDir& dir,
                          const std::string& env = "") {
  const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string command = fmt::format("env {} {} {} >{} 2>{} </dev/null", env, q(exe), args, q(out), q(err));
  const int raw = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

#ifdef REHABVR_SCENES_DIR
// The bundled scenes of the source tree.
inline const std::string kScenes = REHABVR_SCENES_DIR;
#endif

#ifdef REHABVR_EXE
// The rehabvr program of this build with `args`; REHABVR_SCENES is unset first, so that
// the scene directory a test sees never depends on who runs it.
inline Result rehabvr(const std::string& args, const TempDir& dir, const std::string& env = "") {
  return run_process(REHABVR_EXE, args, dir, "-u REHABVR_SCENES " + env);
}
#endif

}  // namespace rehabvr::test_support
