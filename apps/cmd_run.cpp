// `rehabvr run SCENE`: runs a scene headless with a scripted trainee (the session
// runner in host/runner does the work; this file reads the options).
#include "commands.hpp"

#include "cli_support.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "stall_diagnosis.hpp"
#include "stop_signals.hpp"
#include "streaming/StreamingOutput.hpp"
#include "streaming/StreamingSendTest.hpp"

namespace rehabvr::cli {

namespace {

namespace runner = host::runner;

// Checks the options of the run subcommand, copies them into runner::RunOptions and steps a
// SessionRunner until it says the session is over. Both ways through run, with and without the
// view stream, prepare the session, step it and end in the same finish lambda, which looks for a
// stalled scenario before the quit lifecycle runs. With streaming, a StreamingOutput is also lent
// to the world from after prepare until after finish, so it has to outlive the capture loops that
// use it.
struct RunArgs {
  std::string scene;
  std::string scenes = default_scenes_dir();
  std::string script;
  double fps = 72;
  std::string seed = "1";
  // Zero is a valid end time, so this value cannot show by itself whether the option was given;
  // has_until does that.
  double until = 0;
  bool has_until = false;  // --until was given
  bool realtime = false;
  std::string trace;
  std::string launch;
  std::string outbox;
  double end_wait = 10;
  std::string microphone = "simulated";
  std::string start_time;
  bool stream = false;
  streaming::SenderSettings stream_settings;
};

// Leaves run by an exception that carries the bad input status, so it must be called outside the
// try block around the unstreamed run, which would catch it and report a failed run.
[[noreturn]] void bad_input(const std::string& message) {
  std::fprintf(stderr, "rehabvr run: %s\n", message.c_str());
  throw CLI::RuntimeError(runner::kExitBadInput);
}

// Whether a node of the world (active or not) has a capture loop of the view stream.
bool has_stream_source(const host::World& world) {
  std::vector<streaming::StreamingSendTest*> found;
  // The search covers each root and its children, and null roots are skipped. Only whether
  // something was found matters to the caller.
  for (const auto& root : world.roots())
    if (root) root->get_components_in_children(found, true);
  return !found.empty();
}

int run(const RunArgs& a, const std::vector<std::string>& extras) {
  // The subcommand allows extras, so CLI11 lets unknown arguments through, and they have to be
  // refused here, by name.
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    bad_input("unexpected arguments: " + list + " (see rehabvr run --help)");
  }
  if (a.scene.empty()) bad_input("no scene given (rehabvr run SCENE; see rehabvr run --help)");
  runner::RunOptions o;
  const SceneArg scene = resolve_scene(a.scene, a.scenes);
  // An empty directory means that neither the argument nor the defaults gave one, so there is
  // nowhere to look for the scene.
  if (scene.directory.empty()) bad_input("no scene directory: give --scenes DIR or set REHABVR_SCENES");
  o.scene = scene.name;
  o.scenes_dir = scene.directory;
  o.script_file = a.script;
  o.fps = a.fps;
  {
    // A whole number 0 .. 4294967295, written in decimal.
    const std::string& t = a.seed;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise refuse a good seed.
    errno = 0;
    // strtoull would accept a sign and wrap a negative number round. Empty or signed text
    // therefore skips the call and leaves end null, which the next test refuses.
    const unsigned long long v = t.empty() || t[0] == '-' || t[0] == '+' ? 0 : std::strtoull(t.c_str(), &end, 10);
    // The end pointer must reach the end of the text: "12x" stops at offset 2 of 3 and is refused.
    // "4294967296" parses in full but is one above the limit.
    if (t.empty() || !end || end != t.c_str() + t.size() || errno == ERANGE || v > 0xFFFFFFFFull)
      bad_input("--seed must be a whole number from 0 to 4294967295, not \"" + a.seed + "\"");
    o.seed = static_cast<std::uint32_t>(v);
  }
  // Left unset without the option, so the run has no end time instead of one at 0.
  if (a.has_until) o.until = a.until;
  o.realtime = a.realtime;
  o.trace_file = a.trace;
  o.launch_file = a.launch;
  o.outbox_dir = a.outbox;
  o.end_wait = a.end_wait;
  o.microphone = a.microphone;
  o.start_time = a.start_time;

  // Only a notice: the run goes on, and a quit from a component or a signal can still end it.
  if (a.script.empty() && !a.has_until)
    std::fprintf(stderr,
                 "rehabvr run: no --script and no --until: running until the application quits (Ctrl-C stops)\n");
  host::Registry registry;
  register_all_components(registry);
  // The options are moved into the session, so nothing below may read o.
  runner::SessionRunner session(registry, std::move(o));
  // Ctrl-C or SIGTERM: the frame under way ends, then the quit lifecycle, the wait
  // for reports under way, the trace and the log; a second one ends at once.
  StopSignals stop_signals([&session](int sig) {
    std::fprintf(stderr, "rehabvr run: %s: stopping after this frame (again to end at once)\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    // This runs through a reference to session, so stop_signals must stay declared after it and be
    // destroyed before it.
    session.request_stop(sig);
  });
  // A session that ends without its final report says what its runner still waits for.
  auto finish = [&session] {
    std::optional<std::string> stall;
    try {
      // Must come before session.finish(), while the world is still as the last frame left it and
      // not yet changed by the quit lifecycle.
      stall = diagnose_stall(session.world());
    } catch (const std::exception& e) {
      // A diagnosis that throws counts as a stall and does not escape, so session.finish() below
      // still runs.
      stall = std::string("no final report was posted (") + e.what() + ")";
    }
    const int status = session.finish();
    // A failure reported by the session outranks the stall: the stalled status is returned only
    // when finish itself gave kExitOk.
    if (status != runner::kExitOk || !stall) return status;
    std::fprintf(stderr, "rehabvr run: %s\n", stall->c_str());
    return kExitStalled;
  };
  if (!a.stream) {
    try {
      const int status = session.prepare();
      if (status != runner::kExitOk) return status;
      while (session.step()) {
      }
      // Inside the try block on purpose, so an exception during the ending also gives a message
      // and kExitFailure.
      return finish();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rehabvr run: the run failed: %s\n", e.what());
      return runner::kExitFailure;
    }
  }

  // The scene's capture loops stream while the run lasts; they stop (and join
  // their threads) in the quit lifecycle that finish() runs.
  const auto& s = a.stream_settings;
  try {
    // The addresses and ports are checked before prepare, so a mistyped option ends the command as
    // bad input before any frame runs. The option names are passed along for the messages.
    streaming::parseIPv4(s.receiverAddress, "--stream-address");
    streaming::checkPort(s.receiverPort, "--stream-port", false);
    streaming::parseIPv4(s.tickBindAddress, "--stream-tick-bind");
    streaming::checkPort(s.senderPort, "--stream-tick-port", true);
  } catch (const std::invalid_argument& e) {
    bad_input(e.what());
  }
  // Declared after session, so it is destroyed first. That is why the world's pointer to it has to
  // be cleared before run returns.
  streaming::StreamingOutput output;
  output.sender = s;
  const int status = session.prepare();
  if (status != runner::kExitOk) return status;
  // Only a warning: a scene without a source still runs to its end and gives its normal status.
  if (!has_stream_source(session.world()))
    std::fprintf(stderr,
                 "rehabvr run: --stream: the scene has no StreamingSendTest, so nothing is streamed (put one on the "
                 "XR rig's centre eye, docs/streaming.md)\n");
  // The world gets the address of a local object, set before the first step so that the capture
  // loops can find it from the first frame.
  session.world().provide(&output);
  while (session.step()) {
  }
  // The output must still be provided here, because the capture loops stop only in the quit
  // lifecycle inside finish.
  const int finished = finish();
  // The type is spelled out because it cannot be deduced from nullptr. This withdraws the output
  // before it goes out of scope, while session and its world still exist.
  session.world().provide<streaming::StreamingOutput>(nullptr);
  return finished;
}

}  // namespace

void add_run_command(CLI::App& app) {
  auto args = std::make_shared<RunArgs>();
  auto* cmd = app.add_subcommand("run", "Run a scene headless with a scripted trainee");
  cmd->footer(
      "The host's log is printed with scene times (\"[  12.347] info: text\"). The run ends when the\n"
      "application quits (a script's quit action, a component) or after --until.\n" +
      exit_status_help("ended by quit or --until (and the scene's scenario runner, if any, posted its final report)",
                       "other failures (the trace cannot be written, an unexpected error)",
                       "bad input (a missing or broken scene, a bad script or option, an unreadable launch record)") +
      " 6 requests of the session were lost (not delivered, and the outbox could not be written). 130 or 143:\n"
      "stopped by Ctrl-C (SIGINT) or SIGTERM after the frame, the quit lifecycle and the wait for reports; a\n"
      "second signal ends at once.\n"
      " 4 the scene's scenario runner posted no final report (standard error says what it waits for).\n"
      "\nFormats: docs/runner.md.");
  // Lets surplus arguments reach run through cmd->remaining(), where they get this command's own
  // message.
  cmd->allow_extras();
  cmd->add_option("SCENE", args->scene,
                  "Scene name (a scene file of the scene directory, without .json) or the path of a scene file")
      ->type_name("SCENE");
  cmd->add_option("--scenes", args->scenes, default_scenes_help())->type_name("DIR");
  cmd->add_option("--script", args->script, "Trainee script (JSON) played over the run")->type_name("FILE");
  // A frame lasts 1/N seconds, so the default 72 gives about 13.9 ms; 0 must be refused, as it has
  // no frame length.
  cmd->add_option("--fps", args->fps, "Frames per second of scene time; each frame lasts 1/N s")
      ->type_name("N")
      ->capture_default_str()
      ->check(finite_above(0, "a number of frames per second above 0"));
  auto* until =
      cmd->add_option("--until", args->until, "End after the last frame at or before this scene time (seconds)")
          ->type_name("SECONDS")
          ->check(finite_at_least(0, "a scene time of 0 or more seconds"));
  cmd->add_option("--seed", args->seed,
                  "Seed of the random source (the scene a minigame picks among its candidates); the same seed and "
                  "inputs give the same run and trace")
      ->type_name("N")
      ->capture_default_str();
  cmd->add_flag("--realtime", args->realtime, "Pace the frames by the wall clock");
  cmd->add_option("--start-time", args->start_time,
                  "The session's date and time at scene time 0, ISO 8601 (2027-01-04T09:30:00+01:00; Z or no offset: "
                  "UTC); it advances with scene time, so the report's DateAndTime is the same in every run")
      ->type_name("ISO8601");
  cmd->add_option("--trace", args->trace, "Write the trace to this file (JSON lines)")->type_name("FILE");
  cmd->add_option("--launch", args->launch, "Launch record file: its text becomes the intent extra \"vr-medical-data\"")
      ->type_name("FILE");
  cmd->add_option("--outbox", args->outbox,
                  "Directory where the session's requests wait until delivered (default: the per-user outbox)")
      ->type_name("DIR");
  cmd->add_option("--end-wait", args->end_wait,
                  "At the end, wait up to this wall time for reports still under way or due")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(finite_at_least(0, "0 or more seconds"));
  cmd->add_option("--microphone", args->microphone,
                  "The microphone the scene hears: simulated (silent apart from the script's say actions), browser "
                  "(the same, named as the page's microphone of rehabvr play: its recordings replay to the same "
                  "trace), none, default (the default capture device) or a capture device's name")
      ->type_name("MIC")
      ->capture_default_str();
  cmd->add_flag(
      "--stream", args->stream,
      "Stream the view of every StreamingSendTest of the scene while receivers send ticks (docs/streaming.md)");
  // This and the other stream options write straight into the SenderSettings, whose own defaults
  // the help shows. They are read only when --stream is given.
  cmd->add_option("--stream-address", args->stream_settings.receiverAddress, "IPv4 address the frames go to")
      ->type_name("ADDRESS")
      ->capture_default_str();
  cmd->add_option("--stream-port", args->stream_settings.receiverPort, "UDP port the frames go to")
      ->type_name("PORT")
      ->capture_default_str();
  cmd->add_option("--stream-tick-port", args->stream_settings.senderPort, "Local UDP port on which ticks arrive")
      ->type_name("PORT")
      ->capture_default_str();
  cmd->add_option("--stream-tick-bind", args->stream_settings.tickBindAddress,
                  "Local address of the tick port (0.0.0.0: ticks from any machine on the network)")
      ->type_name("ADDRESS")
      ->capture_default_str();
  cmd->callback([args, cmd, until] {
    // The option's count tells "--until 0" from no --until at all, and has to be copied before run
    // reads has_until.
    args->has_until = until->count() > 0;
    run_subcommand("run", [&] { return run(*args, cmd->remaining()); });
  });
}

}  // namespace rehabvr::cli
