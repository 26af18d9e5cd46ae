// Placeholder until the schema command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_schema_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("schema", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr schema: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
