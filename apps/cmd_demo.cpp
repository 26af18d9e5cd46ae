// Placeholder until the demo command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_demo_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("demo", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr demo: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
