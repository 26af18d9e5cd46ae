// Placeholder until the classify command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_classify_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("classify", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr classify: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
