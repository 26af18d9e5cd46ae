// Placeholder until the receive command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_receive_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("receive", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr receive: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
