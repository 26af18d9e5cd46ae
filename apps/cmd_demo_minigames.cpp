// `rehabvr demo minigames`: the bundled minigame sequence (scenes/minigames), run
// headless against an embedded report receiver. The trainee script passes part 0,
// lets part 1 time out once (back to part 0), passes both and finishes in the end
// scene; the demo prints a line for every scene loaded, part started, countdown
// second, time-out, part finished and record added, then the report as the receiver
// decoded it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "commands.hpp"
#include "components.hpp"
#include "demo_support.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "platform/ReportChannel.hpp"
#include "tools/report_receiver.hpp"

namespace rehabvr::cli {

namespace {

namespace fs = std::filesystem;

// The initialisers are the command's defaults. add_demo_minigames_command binds each field to an
// option, and --help shows the values of those registered with capture_default_str, so changing
// one here changes both the behaviour and the help text.
struct MinigamesDemoOptions {
  std::string scenes = default_scenes_dir() + "/minigames";
  std::string scene = "Hub";
  std::string trace;
  std::uint32_t seed = 1;
  double fps = 72.0;
  bool log = false;
  bool keep = false;
};

// The current scene's runner (not the old one kept through a scene change).
const minigames::MinigameManager* current_runner(const host::World& world) {
  // While a scene changes, the old runner can live beside the new one, so the first match is not
  // enough. The result is null when there is no runner or when only kept ones exist, and callers
  // have to test for it.
  for (const auto* m : world.find_components<minigames::MinigameManager>())
    if (!m->node().kept_across_scene_change()) return m;
  return nullptr;
}

// Prints the countdown once per scene second, the records as they are added.
class SequenceWatch {
 public:
  // Called once per pass of the demo loop, after the world has stepped. It compares the world with
  // what was printed before, so the order of calls matters and t must not go backwards.
  void frame(const host::World& world, double t) {
    // The records are the sequence's, also while the old runner is kept through a change.
    const auto* any = world.find_component<minigames::MinigameManager>();
    // Each link can be null, for example in a scene without a runner, so the chain is tested from
    // the outside in before the list is touched.
    if (any && any->minigames && any->minigames->mistakePlatform) {
      const auto& list = *any->minigames->mistakePlatform;
      if (list.size() < printed_) printed_ = 0;  // emptied by a fresh start
      // printed_ is the index of the first record not yet shown. With printed_ at 1 and three
      // records in the list, indexes 1 and 2 are printed and printed_ ends at 3, so the next frame
      // prints nothing until a fourth is added.
      for (; printed_ < list.size(); ++printed_) {
        const auto& r = list[printed_];
        std::printf("[%7.3f] record added: \"%s\" %s, %s (%zu mistakes)\n", t, r.sceneName.c_str(), r.onTime.c_str(),
                    r.successRate.c_str(), r.mistakes.size());
      }
    }
    const minigames::MinigameManager* mm = current_runner(world);
    // The records above are handled first because this return is taken whenever no part is being
    // timed, and a record may be added at just such a moment.
    if (!mm || !mm->timerIsRunning || !mm->counterText) return;
    const std::string& shown = mm->counterText->text;
    // Both conditions must hold: a scene second has passed since the last line and the label's
    // text has changed. After a line at 5.000 s the next is due at 6.000 s, so the frames between
    // stay silent. The 1e-9 absorbs the rounding of summed frame times, which could otherwise push
    // a line one frame later.
    if (t + 1e-9 >= next_countdown_ && shown != last_countdown_) {
      std::printf("[%7.3f] countdown %s (%.1f s left)\n", t, shown.c_str(), mm->timeRemaining);
      last_countdown_ = shown;
      next_countdown_ = t + 1.0;
    }
  }

 private:
  std::size_t printed_ = 0;
  std::string last_countdown_;
  double next_countdown_ = 0.0;
};

// Trace listener that turns two kinds of event into summary lines and drops the rest without a
// word. Fields are read with value() and a fallback, so an event lacking a key prints the
// fallback, such as part -1, instead of throwing.
void print_event(const host::TraceEvent& e) {
  if (e.kind == "scene_loaded") {
    std::printf("[%7.3f] scene loaded: %s\n", e.time, e.data.value("scene", "").c_str());
  } else if (e.kind == "minigame") {
    const std::string what = e.data.value("event", "");
    if (what == "timer_started")
      std::printf("[%7.3f] part %d started: %.0f s on the countdown\n", e.time, e.data.value("part", -1),
                  e.data.value("seconds", 0.0));
    else if (what == "time_out")
      std::printf("[%7.3f] time-out: the scenario runner is blocked, onFail fires\n", e.time);
    else if (what == "part_finished")
      std::printf("[%7.3f] part %d finished: %s\n", e.time, e.data.value("part", -1),
                  e.data.value("onTime", "").c_str());
    else if (what == "scene_change")
      std::printf("[%7.3f] scene change (%s) to %s\n", e.time, e.data.value("routine", "").c_str(),
                  e.data.value("scene", "").c_str());
    else if (what == "hand_over")
      std::printf("[%7.3f] hand-over to RecenterStart: heading %d degrees\n", e.time, e.data.value("degree", 0));
  }
}

// With all set, each line is printed as it is. Otherwise only three sorts get through: the report
// body, the answer to a request, and errors. The prefixes are tested before the level, so a line
// that matches one is never printed as an error.
void print_log_line(const host::LogLine& line, bool all) {
  const std::string& s = line.text;
  // rfind with position 0 can only match at the very start, which makes it a prefix test that does
  // not search the rest of a long report body.
  auto starts = [&](std::string_view p) { return s.rfind(p, 0) == 0; };
  // The report line is recognised by the opening of its JSON text, and its byte count is the
  // length of the whole log line. The answer drops the first 21 characters, exactly the length of
  // the prefix it was matched by; change the two together.
  if (all)
    std::printf("[%7.3f] log %s: %s\n", line.scene_time, std::string(host::to_string(line.level)).c_str(), s.c_str());
  else if (starts("{ \"sessionId\": "))
    std::printf("[%7.3f] report sent: POST of %zu bytes to the reports URL\n", line.scene_time, s.size());
  else if (starts("WEBREQUEST Received: "))
    std::printf("[%7.3f] report answered: %s\n", line.scene_time, s.substr(21).c_str());
  else if (line.level == host::LogLevel::Error)
    std::printf("[%7.3f] error: %s\n", line.scene_time, s.c_str());
}

int run_minigames_demo(const MinigamesDemoOptions& o) {
  const fs::path dir = fresh_demo_directory("demo-minigames");
  std::printf("rehabvr demo minigames: working in %s (seed %u)\n", dir.string().c_str(), o.seed);

  // Declared before the receiver, which holds a callback into it, so that the inbox is destroyed
  // after the receiver.
  DemoInbox inbox;
  tools::ReportReceiver receiver({0, dir / "received"}, inbox.callback());
  const fs::path launch =
      write_demo_launch_record(dir, receiver, o.scene, fmt::format("demo-minigames-{}", ::getpid()));

  host::Registry registry;
  register_all_components(registry);
  host::runner::RunOptions ro =
      demo_run_options(o.scene, o.scenes, o.trace, o.fps, dir, launch, "rehabvr demo minigames: ");
  ro.seed = o.seed;
  host::runner::SessionRunner runner(registry, ro);
  // The runner's normal output is collected here and never shown, which leaves standard output to
  // the demo's own lines. Its errors still go to standard error.
  std::ostringstream quiet;
  runner.set_output(quiet, std::cerr);
  if (const int status = runner.prepare(); status != host::runner::kExitOk) return status;
  host::World& world = runner.world();
  world.log().add_sink([&](const host::LogLine& line) { print_log_line(line, o.log); });
  world.add_trace_listener(print_event);
  // prepare() has already loaded the first scene, before the trace listener was attached, so its
  // line is printed by hand. Later scenes come through print_event.
  std::printf("[%7.3f] scene loaded: %s\n", world.time(), world.current_scene().c_str());

  SequenceWatch watch;
  auto& http = platform::ReportChannel::Of(world).http();
  // Two limits end a run that never reports: 30 s of wall clock for the whole loop and 180 s of
  // scene time for the runner.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // The time test comes first, so the runner is not stepped again once 180 s of scene time are
    // reached. When the runner no longer steps, the world is still stepped by hand and the HTTP
    // side gets up to 20 ms per pass, so that requests under way can complete.
    const bool stepped = world.time() < 180.0 && runner.step();
    if (!stepped) {
      world.step();
      http.wait(std::chrono::milliseconds(20));
    }
    watch.frame(world, world.time());
    // Arrival at the receiver is not enough: the loop also waits until no request is pending, so
    // that the answers get back to the sending side and are logged.
    done = inbox.arrived(tools::ReceivedEvent::Kind::Report) && inbox.arrived(tools::ReceivedEvent::Kind::Finished) &&
           http.pending() == 0;
  }
  // The runner finishes while the receiver still listens; only then is the receiver stopped and
  // its inbox read.
  runner.finish();
  receiver.stop();

  std::printf("\n");
  bool report_ok = false, finished_ok = false;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    for (const auto& e : inbox.events) {
      std::printf("%s\n", tools::FormatEvent(e).c_str());
      // A report counts only if a score was decoded from it. One without a score ends the loop
      // above but still makes the demo fail.
      if (e.kind == tools::ReceivedEvent::Kind::Report && e.score) report_ok = true;
      if (e.kind == tools::ReceivedEvent::Kind::Finished) finished_ok = true;
    }
  }
  if (o.keep) {
    std::printf("The run's files stay in %s\n", dir.string().c_str());
  } else {
    // The error_code overload keeps a failed clean-up from throwing, so it cannot change the exit
    // status.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  if (!report_ok || !finished_ok) {
    std::fprintf(stderr, "rehabvr demo minigames: %s did not arrive\n",
                 !report_ok ? "the report" : "the finished notice");
    return host::runner::kExitFailure;
  }
  std::printf("rehabvr demo minigames: the report and the finished notice arrived over HTTP\n");
  return host::runner::kExitOk;
}

}  // namespace

void add_demo_minigames_command(CLI::App& demo) {
  // The options are bound by reference and read when the callback runs, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then.
  auto opts = std::make_shared<MinigamesDemoOptions>();
  auto* cmd = demo.add_subcommand(
      "minigames",
      "Runs the bundled minigame sequence (a hub, two timed parts with two candidate scenes each, an end scene) "
      "headless against an embedded report receiver: prints the scenes loaded, the parts started and finished, the "
      "countdown, the time-out, the records added and the report as the receiver decoded it.");
  cmd->footer(exit_status_help("the report and the finished notice arrived", "they did not", "bad input"));
  cmd->add_option("--scenes", opts->scenes, "Scene directory of the sequence (SCENE.json and SCENE/trainee.json)")
      ->type_name("DIR")
      ->capture_default_str();
  cmd->add_option("--scene", opts->scene, "The first scene")->type_name("SCENE")->capture_default_str();
  cmd->add_option("--seed", opts->seed, "Seed of the random source that picks each part's scene")
      ->type_name("N")
      ->capture_default_str();
  cmd->add_option("--trace", opts->trace, "Write the full event stream to this file (JSON lines)")->type_name("FILE");
  cmd->add_option("--fps", opts->fps, "Frames per second of scene time")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 10000.0));
  cmd->add_flag("--log", opts->log, "Print every line of the host's log instead of the summary lines");
  cmd->add_flag("--keep", opts->keep, "Keep the temporary directory (launch record, received reports, outbox)");
  cmd->callback([opts] { run_subcommand("demo minigames", [&] { return run_minigames_demo(*opts); }); });
}

}  // namespace rehabvr::cli
