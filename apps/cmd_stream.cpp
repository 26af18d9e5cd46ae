// Placeholder until the stream command is built.
#include "commands.hpp"

#include <cstdio>

namespace rehabvr::cli {

void add_stream_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("stream", "(not built yet)");
  cmd->callback([] {
    std::fprintf(stderr, "rehabvr stream: this command is not built yet\n");
    throw CLI::RuntimeError(2);
  });
}

}  // namespace rehabvr::cli
