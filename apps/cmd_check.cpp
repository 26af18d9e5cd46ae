// Placeholder until the check command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_check_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("check", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr check: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
