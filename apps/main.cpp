#include <cstdio>
#include <string>

#include "cli_support.hpp"
#include "commands.hpp"

int main(int argc, char** argv) {
  using namespace rehabvr::cli;
  CLI::App app{"rehabvr: the rehabilitation training runtime, run headless"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.footer(exit_status_help("done", "the command failed", "bad input") +
             "\nEach subcommand's --help says what the statuses mean for it.");

  add_run_command(app);
  add_check_command(app);
  add_schema_command(app);
  add_receive_command(app);
  add_demo_command(app);
  add_stream_command(app);
  add_play_command(app);
  add_classify_command(app);
  add_snapshot_command(app);
  add_outbox_command(app);
  add_listen_command(app);
  add_new_command(app);
  add_test_command(app);

  // A first word that names no subcommand would otherwise be reported as an unexpected
  // argument; say what it is and what there is.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    bool known = false;
    for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) known |= sub->check_name(word);
    if (!known) {
      std::fprintf(stderr, "rehabvr: unknown subcommand \"%s\"; the subcommands are: %s (rehabvr --help)\n",
                   word.c_str(), subcommand_names(app).c_str());
      return kExitBadInput;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command's own failure: its callback chose the exit status.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // Help prints and exits 0; every other parse error is bad input.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  }
  return kExitOk;
}
