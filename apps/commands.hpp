#pragma once
// Every subcommand of `rehabvr` lives in its own cmd_<name>.cpp and adds itself here.
#include <CLI/CLI.hpp>

namespace rehabvr::cli {

// Each function adds one subcommand (with its options and callback) to the app.
// A callback reports its exit code through CLI::RuntimeError(code) or returns normally for 0.
void add_run_command(CLI::App& app);       // run a scene headless with a trainee script
void add_check_command(CLI::App& app);     // load every scene of a directory and report errors
void add_schema_command(CLI::App& app);    // print the JSON Schema of the scene format
void add_receive_command(CLI::App& app);   // development report receiver
void add_demo_command(CLI::App& app);      // the bundled demo training session
void add_demo_minigames_command(CLI::App& demo);  // `demo minigames`: the bundled minigame sequence
void add_stream_command(CLI::App& app);    // stream send / receive tools
void add_classify_command(CLI::App& app);  // yes/no classification of a WAV file
void add_snapshot_command(CLI::App& app);  // a PNG of what a camera sees at a scene time
void add_outbox_command(CLI::App& app);    // show, send or drop what waits in the outbox
void add_listen_command(CLI::App& app);    // the voice module on a microphone
void add_new_command(CLI::App& app);       // the skeleton of a new training scene
void add_test_command(CLI::App& app);  // every scene with its trainee script and expectation as a regression case
void add_play_command(CLI::App& app);     // play a scene in the browser

}  // namespace rehabvr::cli
