#include "commands.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  CLI::App app{"rehabvr: the rehabilitation training runtime, run headless"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");

  rehabvr::cli::add_run_command(app);
  rehabvr::cli::add_check_command(app);
  rehabvr::cli::add_schema_command(app);
  rehabvr::cli::add_receive_command(app);
  rehabvr::cli::add_demo_command(app);
  rehabvr::cli::add_stream_command(app);
  rehabvr::cli::add_classify_command(app);
  rehabvr::cli::add_snapshot_command(app);
  rehabvr::cli::add_outbox_command(app);
  rehabvr::cli::add_listen_command(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command's own failure: its callback chose the exit status.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // Help prints and exits 0; every other parse error is bad input (status 2).
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return 0;
}
