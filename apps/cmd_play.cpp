// `rehabvr play SCENE`: a person plays a scene from a browser (docs/play.md). The
// play session in apps/tools does the work; this file reads the options.
#include "commands.hpp"

#include "cli_support.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "session_state.hpp"
#include "stop_signals.hpp"
#include "tools/play_session.hpp"

namespace rehabvr::cli {

namespace {

namespace runner = host::runner;

// Turns the command line of the play subcommand into tools::PlayOptions and hands them to a
// PlaySession. The fields hold what was typed; play splits and checks the seed, size and address,
// and ends through bad_input at the first one that is wrong. Only then does it register the
// components, build the session, hook up the stop signals, prepare, print the address and run. A
// status other than 0 leaves the callback as a CLI::RuntimeError.
struct PlayArgs {
  std::string scene;
  std::string scenes = default_scenes_dir();
  std::string launch;
  std::string http = "127.0.0.1:0";
  std::vector<std::string> http_hosts;
  std::string record;
  std::string trace;
  std::string outbox;
  std::string microphone = "browser";
  std::string size = "854x480";
  std::string seed = "1";
  std::string start_time;
  double end_wait = 10;
};

// Throws instead of returning a status, so a check deep in play can end the command in one
// statement. The checks with a try block call it from the catch handler or after the block, so
// their own handlers cannot swallow it.
[[noreturn]] void bad_input(const std::string& message) {
  std::fprintf(stderr, "rehabvr play: %s\n", message.c_str());
  throw CLI::RuntimeError(runner::kExitBadInput);
}

int play(const PlayArgs& a) {
  if (a.scene.empty()) bad_input("no scene given (rehabvr play SCENE; see rehabvr play --help)");
  tools::PlayOptions o;
  const SceneArg scene = resolve_scene(a.scene, a.scenes);
  if (scene.directory.empty()) bad_input("no scene directory: give --scenes DIR or set REHABVR_SCENES");
  o.run.scene = scene.name;
  o.run.scenes_dir = scene.directory;
  o.run.launch_file = a.launch;
  o.run.trace_file = a.trace;
  o.run.outbox_dir = a.outbox;
  o.run.end_wait = a.end_wait;
  o.run.microphone = a.microphone;
  o.run.start_time = a.start_time;
  // Handed over as a callback, so the description is made from the world passed at each call, not
  // from a copy taken here.
  o.describe_session = [](host::World& world) { return session_state(world); };
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(a.seed, &used);
    // stoul stops at the first character it cannot use, so the length comparison refuses trailing
    // text: "12x" uses 2 of 3 characters. The upper limit keeps the cast to 32 bits below from
    // dropping bits, so 4294967296 is refused.
    if (used != a.seed.size() || v > 0xFFFFFFFFul) throw std::invalid_argument("seed");
    o.run.seed = static_cast<std::uint32_t>(v);
  } catch (const std::exception&) {
    // One message serves both our own throw and those of stoul, for text without digits or a
    // number too large for its type.
    bad_input("--seed must be a whole number from 0 to 4294967295, not \"" + a.seed + "\"");
  }
  const auto x = a.size.find('x');
  try {
    // Without this throw the substr calls below would work from npos; it shares the handler that
    // reports a bad size.
    if (x == std::string::npos) throw std::invalid_argument("size");
    std::size_t u1 = 0, u2 = 0;
    o.width = std::stoi(a.size.substr(0, x), &u1);
    o.height = std::stoi(a.size.substr(x + 1), &u2);
    // Both halves must be used up to the last character. For "854x480" x is 3, so u1 must be 3 and
    // u2 must be 7 - 3 - 1 = 3. "854x480x2" fails, as the second half is "480x2" and stoi stops
    // after 3 of its 5 characters.
    if (u1 != x || u2 != a.size.size() - x - 1) throw std::invalid_argument("size");
  } catch (const std::exception&) {
    bad_input("--size " + a.size + ": not WIDTHxHEIGHT (like 854x480)");
  }
  const auto colon = a.http.rfind(':');
  if (colon == std::string::npos) bad_input("--http " + a.http + ": not ADDRESS:PORT (like 127.0.0.1:8080)");
  o.http_address = a.http.substr(0, colon);
  try {
    std::size_t used = 0;
    o.http_port = std::stoi(a.http.substr(colon + 1), &used);
    if (used != a.http.size() - colon - 1) throw std::invalid_argument("port");
  } catch (const std::exception&) {
    bad_input("--http " + a.http + ": the port is not a number");
  }
  o.record_file = a.record;
  o.http_host_names = a.http_hosts;

  host::Registry registry;
  register_all_components(registry);
  // The options are moved from here, so code below must read the arguments in a and not o.
  tools::PlaySession session(registry, std::move(o));
  // Ctrl-C or SIGTERM: as the page's Quit (a quit action in the coming frame, so the
  // recording ends with it), then the quit lifecycle and the recording; a second one
  // ends at once. Made before the page's server starts its threads.
  StopSignals stop_signals([&session](int sig) {
    std::fprintf(stderr, "rehabvr play: %s: quitting after this frame (again to end at once)\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    // The handler holds a reference to session. As stop_signals is declared after session it is
    // destroyed first, and this order must stay.
    session.quit();
  });
  const int status = session.prepare(std::cout, std::cerr);
  if (status != runner::kExitOk) return status;
  std::printf("rehabvr play: open %s\n", session.url().c_str());
  // Standard output may be buffered when it is a pipe or a file; the flush brings the address out
  // before run takes over for the whole session.
  std::fflush(stdout);
  const int result = session.run();
  if (!a.record.empty()) std::printf("rehabvr play: the session's inputs are in %s\n", a.record.c_str());
  return result;
}

}  // namespace

void add_play_command(CLI::App& app) {
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto a = std::make_shared<PlayArgs>();
  auto* cmd = app.add_subcommand("play",
                                 "Play a scene in the browser: the view, head and hands by keyboard and mouse, "
                                 "the session beside it; optionally recorded as a trainee script");
  cmd->add_option("scene", a->scene, "The scene's name in the scene directory, or a scene file's path");
  cmd->add_option("--scenes", a->scenes, "The scene directory")->capture_default_str();
  cmd->add_option("--launch", a->launch, "Launch record file given to the intent as \"vr-medical-data\"");
  cmd->add_option("--http", a->http,
                  "ADDRESS:PORT of the page (port 0: a free one). Loopback by default: the page controls the session")
      ->capture_default_str();
  cmd->add_option("--http-host", a->http_hosts,
                  "A host name the page answers for besides the address's own (repeatable; others get 421)");
  cmd->add_option("--record", a->record, "Write the inputs as a trainee script to this file at the end");
  cmd->add_option("--trace", a->trace, "Write the trace (JSON lines) to this file");
  cmd->add_option("--outbox", a->outbox, "The directory where the session's requests wait");
  cmd->add_option("--end-wait", a->end_wait, "Seconds to wait at the end for reports under way")->capture_default_str();
  cmd->add_option("--microphone", a->microphone,
                  "browser (the device \"browser\" that hears the page's microphone and the scene's sound buttons), "
                  "simulated, none, default or a capture device's name (the page's voice then goes nowhere)")
      ->capture_default_str();
  cmd->add_option("--start-time", a->start_time,
                  "The session's date and time at scene time 0, ISO 8601, as for rehabvr run (the replay of the "
                  "recording with the same --start-time writes the same dates)")
      ->type_name("ISO8601");
  cmd->add_option("--size", a->size, "The picture's size WIDTHxHEIGHT")->capture_default_str();
  cmd->add_option("--seed", a->seed, "Seed of the host's random source")->capture_default_str();
  cmd->footer(
      "Prints the page's address with a random token; requests without it are refused. One page controls the "
      "trainee, others watch. Ctrl-C or SIGTERM quits as the page's Quit does (a second one ends at once). Exit "
      "status: 0 the session ended by quit, 2 bad input, 1 another failure. "
      "Controls: docs/play.md.");
  // Returning normally means success to CLI11, so any other status has to travel as an exception
  // that carries it.
  cmd->callback([a] {
    const int status = play(*a);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace rehabvr::cli
