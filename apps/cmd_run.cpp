// Placeholder until the run command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_run_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr run: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
