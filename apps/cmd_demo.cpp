// `rehabvr demo`: the bundled training session, run headless against an
// embedded report receiver. It runs the demo scenario (three elements whose steps
// a simulated hand completes through trigger volumes, a gated step, an optional
// step and one step missed on purpose) in a fresh temporary directory,
// with a launch record (English, ten minutes) that points at a receiver on a
// free loopback port, prints a line for every event that matters and, at the
// end, the report as the receiver decoded it.
//
// `rehabvr demo linear` runs the linear example instead (scenes/linear: five entries
// of the linear runner with a teleport station, a cut and a loss of focus, so the
// receiver gets an interim report, the final report and the finished notice).
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "demo_support.hpp"

#include "cli_support.hpp"
#include "components.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "minigames/MistakesManager.hpp"
#include "platform/ReportChannel.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "tools/report_receiver.hpp"

namespace rehabvr::cli {

namespace {

namespace fs = std::filesystem;

// Filled by CLI11 and read by run_demo. The defaults describe the dressing demo; the callback in
// add_demo_command replaces the scene directory and name for the linear one.
struct DemoOptions {
  std::string scenario = "dressing";  // "dressing" or "linear"
  // Worked out when the options object is made, before the command line is parsed, so the help can
  // show it as the default.
  std::string scenes = default_scenes_dir() + "/demo";
  std::string scene = "WoundDressing";
  std::string trace;
  double fps = 72.0;
  bool log = false;
  bool keep = false;
};

// Watches the runner's elements and prints each one's evaluation when it is left
// (the elements and steps themselves come from the trace: print_runner_event).
class ProgressWatch {
 public:
  // Compares the runner's index with the one from the previous frame. A change means that the
  // element at last_index_ has been left, so its result is read before last_index_ moves on. With
  // 3 elements, the change from 2 to 3 prints the evaluation of element 2 and then the line that
  // all are done.
  void frame(const scenario::ProgressManagerTesting& pm, double t) {
    if (pm.prvekIndex != last_index_) {
      const auto& left = pm.mainKroky[last_index_];
      std::printf("[%7.3f] element %d \"%s\" evaluated: %s\n", t, last_index_, left.name.c_str(),
                  left.correct ? "passed" : "not passed");
      last_index_ = pm.prvekIndex;
      if (last_index_ >= pm.mainKroky.count())
        std::printf("[%7.3f] all elements done: the final clip plays, the report leaves in 5 s\n", t);
    }
  }

 private:
  // Element that was current at the last call; it starts at 0, the first element of the list.
  int last_index_ = 0;
};

// The runners' own events: elements started, steps completed or ignored, the session's end.
void print_runner_event(const host::TraceEvent& e) {
  // Fields are read with a fallback, so an event without a step name still prints, with an empty
  // one.
  const std::string step = e.data.value("step", "");
  if (e.kind == "element_started") {
    std::printf("[%7.3f] element %d started: \"%s\" (%zu steps)\n", e.time, e.data.value("element", 0),
                e.data.value("name", "").c_str(), e.data.contains("steps") ? e.data["steps"].size() : 0);
  } else if (e.kind == "step_completed") {
    const bool correct = e.data.value("correct", true);
    // Both runners send step_completed. The presence of "element" tells them apart: with it the
    // line names element and position, without it the step is an entry of the linear runner and is
    // named by its index.
    if (e.data.contains("element"))
      std::printf("[%7.3f] step completed: \"%s\" (element %d, position %d%s)\n", e.time, step.c_str(),
                  e.data.value("element", 0), e.data.value("position", 0), correct ? "" : ", out of order");
    else
      std::printf("[%7.3f] entry %d \"%s\" completed\n", e.time, e.data.value("index", 0), step.c_str());
  } else if (e.kind == "step_ignored") {
    std::printf("[%7.3f] completion ignored: \"%s\": %s\n", e.time, step.c_str(), e.data.value("reason", "").c_str());
  } else if (e.kind == "session_ended") {
    std::printf("[%7.3f] session ended: the final report is posted (%s)\n", e.time,
                e.data.value("completed", false) ? "every step done" : "not every step done");
  }
}

// Mistakes of the scene's counter that the trainee avoided (their countdown fell below zero).
class MistakeWatch {
 public:
  void frame(const host::World& world, double t) {
    // Looked up afresh each frame, so no pointer is held between frames; a scene without a
    // mistakes counter prints nothing here.
    const auto* mm = world.find_component<minigames::MistakesManager>();
    if (!mm) return;
    for (int i = 0; i < mm->mistakes.count(); ++i) {
      const auto& m = mm->mistakes[i];
      // The count stays below zero on later frames, so insert().second, true just the first time
      // an index goes in, limits the output to one line per mistake. The count is tested first, so
      // an index enters the set no earlier than its mistake is avoided.
      if (m.mistakeMaxCount < 0 && avoided_.insert(i).second)
        std::printf("[%7.3f] mistake avoided: \"%s\" (step \"%s\")\n", t, m.displayName.c_str(), m.mistakeName.c_str());
    }
  }

 private:
  // Indices into the mistakes list that have been printed; this relies on the list keeping its
  // order during the run.
  std::set<int> avoided_;
};

// What the hands did with grabbable objects and snap zones, from the trace.
void print_hand_event(const host::TraceEvent& e) {
  const std::string object = e.data.value("object", "");
  std::string hand = e.data.value("hand", "");
  // tolower is defined for unsigned char values and EOF, so a plain char that may be negative is
  // cast first.
  for (auto& c : hand) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string zone = e.data.value("zone", "");
  // The last branch takes whatever is left as an unsnap. That holds because print_trace_event
  // passes on just the five kinds handled here; a new kind added there needs its own branch.
  if (e.kind == "grab")
    std::printf("[%7.3f] grabbed: \"%s\" in the %s hand (%s)\n", e.time, object.c_str(), hand.c_str(),
                e.data.value("permanent", false) ? "permanent grab" : "physics hold");
  else if (e.kind == "hand_swap")
    std::printf("[%7.3f] grabbed: \"%s\" passed to the %s hand\n", e.time, object.c_str(), hand.c_str());
  else if (e.kind == "release")
    std::printf("[%7.3f] released: \"%s\" from the %s hand\n", e.time, object.c_str(), hand.c_str());
  else if (e.kind == "snap")
    std::printf("[%7.3f] snapped: \"%s\" into \"%s\" (%s)\n", e.time, object.c_str(), zone.c_str(),
                e.data.value("mode", "").c_str());
  else
    std::printf("[%7.3f] unsnapped: \"%s\" out of \"%s\"\n", e.time, object.c_str(), zone.c_str());
}

// Gate and optional-step events of the trace, in plain words.
void print_trace_event(const host::TraceEvent& e) {
  if (e.kind == "gate") {
    const std::string op = e.data.value("operation", "");
    if (op == "EnableStep") {
      const int index = e.data.value("index", -1);
      const auto& gates = e.data["gates"];
      // The index is checked against both ends before it is used, so a missing index (-1) or one
      // past the list prints "not opened". The event alone does not mean success: the gate's state
      // must read "open".
      const bool opened = index >= 0 && static_cast<std::size_t>(index) < gates.size() &&
                          gates[static_cast<std::size_t>(index)].value("state", "") == "open";
      std::printf("[%7.3f] gate %d %s\n", e.time, index, opened ? "opened" : "not opened");
    } else if (e.data.contains("completed")) {
      std::printf("[%7.3f] gated step done: \"%s\"\n", e.time, e.data["completed"].get<std::string>().c_str());
    } else if (e.data.contains("voided")) {
      std::printf("[%7.3f] gated step void (acted on before its gate opened): \"%s\"\n", e.time,
                  e.data["voided"].get<std::string>().c_str());
    }
  } else if (e.kind == "progress_entry") {
    const int index = e.data.value("index", -1);
    const std::string name = e.data.value("name", "");
    const std::string state = e.data.value("state", "");
    // An entry goes through instruction and then acting, while closing belongs to the whole
    // session. Other states print nothing.
    if (state == "instruction")
      std::printf("[%7.3f] entry %d \"%s\": its instruction plays (fingers off)\n", e.time, index, name.c_str());
    else if (state == "acting")
      std::printf("[%7.3f] entry %d \"%s\": the trainee may act (fingers on, highlights shown)\n", e.time, index,
                  name.c_str());
    else if (state == "closing")
      std::printf("[%7.3f] all entries done: the closing clip plays, the report leaves in 6 s\n", e.time);
  } else if (e.kind == "teleport") {
    const std::string phase = e.data.value("phase", "");
    const std::string node = e.data.value("node", "");
    // One teleport can give three lines, told apart by the phase: the view covers, the trainee is
    // moved, the runner is told. An unknown phase is passed over.
    if (phase == "start")
      std::printf("[%7.3f] teleport to %s: the view covers (teleport %d)\n", e.time, node.c_str(),
                  e.data.value("teleportIndex", 0));
    else if (phase == "moved")
      std::printf("[%7.3f] teleport to %s: the trainee is moved\n", e.time, node.c_str());
    else if (phase == "done")
      std::printf("[%7.3f] teleport to %s: done, the runner is told\n", e.time, node.c_str());
  } else if (e.kind == "recenter") {
    const auto& eye = e.data["eye"];
    // The line needs three coordinates; when the eye position is anything but an array of 3,
    // nothing is printed.
    if (eye.is_array() && eye.size() == 3)
      std::printf("[%7.3f] recentered on %s: eye at (%.2f, %.2f, %.2f) facing %.0f degrees\n", e.time,
                  e.data.value("node", "").c_str(), eye[0].get<double>(), eye[1].get<double>(), eye[2].get<double>(),
                  e.data.value("yaw", 0.0));
  } else if (e.kind == "cut") {
    std::printf("[%7.3f] cut: the set-up is swapped behind the fade\n", e.time);
  } else if (e.kind == "focus") {
    std::printf("[%7.3f] the application %s focus\n", e.time, e.data.value("focused", true) ? "regains" : "loses");
  } else if (e.kind == "grab" || e.kind == "hand_swap" || e.kind == "release" || e.kind == "snap" ||
             e.kind == "unsnap") {
    print_hand_event(e);
  } else if (e.kind == "element_started" || e.kind == "step_completed" || e.kind == "step_ignored" ||
             e.kind == "session_ended") {
    print_runner_event(e);
  } else if (e.kind == "optional_step") {
    std::printf("[%7.3f] optional step reported: \"%s\" %s\n", e.time, e.data.value("step", "").c_str(),
                e.data.value("success", "").c_str());
  }
}

// The log lines a demo viewer cares about, in plain words.
void print_log_line(const host::LogLine& line, bool all) {
  const std::string& s = line.text;
  // rfind with start position 0 can match at the very beginning and nowhere else. So "Received: "
  // does not match a line that begins with "WEBREQUEST Received: ".
  auto starts = [&](std::string_view p) { return s.rfind(p, 0) == 0; };
  // With --log each line is printed as it is and the function returns, so no line appears a second
  // time as a summary.
  if (all) {
    std::printf("[%7.3f] log %s: %s\n", line.scene_time, std::string(host::to_string(line.level)).c_str(), s.c_str());
    return;
  }
  // The summaries are picked by the fixed text a line starts with. The substr offsets below are
  // the lengths of those prefixes, 21 for "WEBREQUEST Received: " and 10 for "Received: ", so a
  // changed log text needs both its prefix and its number changed.
  if (starts("{ \"sessionId\": "))
    std::printf("[%7.3f] report sent: POST of %zu bytes to the reports URL\n", line.scene_time, s.size());
  else if (starts("WEBREQUEST Received: "))
    std::printf("[%7.3f] report answered: %s\n", line.scene_time, s.substr(21).c_str());
  else if (starts("Received: "))
    std::printf("[%7.3f] finished notice answered: %s\n", line.scene_time, s.substr(10).c_str());
  else if (starts("Error While Sending: ") || line.level == host::LogLevel::Error)
    std::printf("[%7.3f] error: %s\n", line.scene_time, s.c_str());
  else if (starts("No intend. No config."))
    std::printf("[%7.3f] no launch record: the session runs on the defaults\n", line.scene_time);
}

// The set-up order matters: the receiver must exist before the launch record that points at it,
// and the record before the runner that is started with it. Returns kExitOk when a decodable
// report and the finished notice have both arrived.
int run_demo(const DemoOptions& o) {
  const fs::path dir = fresh_demo_directory("demo");
  std::printf("rehabvr demo: working in %s\n", dir.string().c_str());

  // Declared before the receiver and so destroyed after it: the receiver's callback delivers into
  // this inbox.
  DemoInbox inbox;
  tools::ReportReceiver receiver({0, dir / "received"}, inbox.callback());
  std::printf("report receiver on %s\n", receiver.url("/").c_str());

  // The process id gives runs at the same time different names, such as demo-4711.
  const fs::path launch = write_demo_launch_record(dir, receiver, o.scene, fmt::format("demo-{}", ::getpid()));
  host::Registry registry;
  register_all_components(registry);
  const host::runner::RunOptions ro =
      demo_run_options(o.scene, o.scenes, o.trace, o.fps, dir, launch, "rehabvr demo: ");
  host::runner::SessionRunner runner(registry, ro);
  std::ostringstream quiet;  // the runner's own log print-out: the demo prints its own lines
  runner.set_output(quiet, std::cerr);
  // A failed prepare ends the demo with the runner's own status, which run_subcommand hands on as
  // the exit status.
  if (const int status = runner.prepare(); status != host::runner::kExitOk) return status;

  host::World& world = runner.world();
  world.log().add_sink([&](const host::LogLine& line) { print_log_line(line, o.log); });
  world.add_trace_listener(print_trace_event);
  host::SceneNode* node = world.find("Progress_Manager");
  // A scene is expected to carry one of the two runners, so one pointer is normally null. The code
  // below prefers pm when it is set and uses linear otherwise.
  auto* pm = node ? node->get_component<scenario::ProgressManagerTesting>() : nullptr;
  auto* linear = node ? node->get_component<scenario::ProgressManager>() : nullptr;
  if (!pm && !linear) {
    std::fprintf(stderr, "rehabvr demo: the scene has no scenario runner on \"Progress_Manager\"\n");
    return host::runner::kExitBadInput;
  }
  // The scenario is over (only the report is awaited).
  auto scenario_over = [&] {
    // An index equal to the count means the last element or entry has been left: with 5 entries
    // the scenario is over at index 5.
    return pm ? pm->prvekIndex >= pm->mainKroky.count() : linear->index >= linear->progress.count();
  };

  auto print_arrivals = [&](double t) {
    // The receiver's callback adds events while the frame loop runs, so the list is read under its
    // lock.
    std::lock_guard<std::mutex> lock(inbox.mutex);
    // The position is kept in the inbox between calls, so an event gets one arrival line. The time
    // shown is that of the frame that noticed it, not of the request.
    for (; inbox.printed < inbox.events.size(); ++inbox.printed) {
      const auto& e = inbox.events[inbox.printed];
      std::printf("[%7.3f] receiver got the %s: %s %s (%zu bytes)\n", t,
                  e.kind == tools::ReceivedEvent::Kind::Report ? "report" : "finished notice", e.method.c_str(),
                  e.path.c_str(), e.body.size());
    }
  };

  // Frames until the report and the finished notice have arrived and their
  // answers are in; scene time stops at 60 s, real time at 20 s more.
  ProgressWatch watch;
  MistakeWatch mistakes;
  auto& http = platform::ReportChannel::Of(world).http();
  // A steady clock is not moved by changes of the system time, so the limit stays 20 s of real
  // time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // The time is tested first, so from 60 s of scene time on the runner is not stepped any more,
    // even if it could go on.
    const bool stepped = world.time() < 60.0 && runner.step();
    if (!stepped) {
      world.step();  // past the scene's end: only the transfers' completions
      http.wait(std::chrono::milliseconds(20));
    }
    // The linear runner has no elements to evaluate; its progress is printed from the trace.
    if (pm) watch.frame(*pm, world.time());
    mistakes.frame(world, world.time());
    print_arrivals(world.time());
    // Arrival at the receiver is not enough: its answer still has to travel back to the session,
    // so the loop also waits until no transfer is pending. Stopping earlier could lose the
    // "answered" lines.
    done = inbox.arrived(tools::ReceivedEvent::Kind::Report) && inbox.arrived(tools::ReceivedEvent::Kind::Finished) &&
           http.pending() == 0;
    // Frames run faster than real time, so without a pause scene time could reach 60 s while a
    // transfer is still on its way. At 72 frames per second the 40 s from 20 to 60 are 2880
    // frames; waits of up to 5 ms stretch them by as much as 14.4 s.
    if (!done && scenario_over() && world.time() > 20.0) http.wait(std::chrono::milliseconds(5));
  }
  // The session is finished while the receiver still listens; the receiver stops after it.
  runner.finish();
  receiver.stop();

  std::printf("\n");
  std::vector<tools::ReceivedEvent> events;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    // Copied under the lock, so the formatting and printing below do not hold it.
    events = inbox.events;
  }
  bool report_ok = false, finished_ok = false;
  for (const auto& e : events) {
    std::printf("%s\n", tools::FormatEvent(e).c_str());
    // The loop above ends on any report received, but success asks for more: the report must also
    // have been decoded far enough to have a score. A report without one leads to "no decodable
    // report arrived".
    if (e.kind == tools::ReceivedEvent::Kind::Report && e.score) report_ok = true;
    if (e.kind == tools::ReceivedEvent::Kind::Finished) finished_ok = true;
  }
  if (o.keep)
    std::printf("The run's files (launch record, received reports, outbox) stay in %s\n", dir.string().c_str());
  else {
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, so trouble with
    // deleting cannot turn a successful run into a failed one.
    fs::remove_all(dir, ec);
    std::printf("(the temporary directory is removed again; --keep keeps it)\n");
  }
  if (!report_ok || !finished_ok) {
    std::fprintf(stderr, "rehabvr demo: %s\n",
                 !report_ok && !finished_ok ? "neither the report nor the finished notice arrived"
                 : !report_ok               ? "no decodable report arrived"
                                            : "the finished notice did not arrive");
    return host::runner::kExitFailure;
  }
  std::printf("rehabvr demo: the report and the finished notice arrived over HTTP\n");
  return host::runner::kExitOk;
}

}  // namespace

void add_demo_command(CLI::App& app) {
  // Shared with the callback, which runs during parsing after this function has returned; the
  // options below write into the same object.
  auto opts = std::make_shared<DemoOptions>();
  auto* cmd = app.add_subcommand(
      "demo",
      "Runs a bundled training session headless against an embedded report receiver: prints the elements and "
      "steps (or the linear runner's entries, teleports and cuts) as the trainee script completes them, the report and "
      "the finished notice as they are sent and "
      "answered, then the report as the receiver decoded it.");
  cmd->footer(
      "--scenes DIR --scene NAME runs an author's own scene the same way (with its trainee script\n"
      "DIR/NAME/trainee.json; the launch record is made for the embedded receiver): the quickest way to see\n"
      "what a new scene does and whether it reports, e.g. rehabvr demo --scenes my-scenes --scene Wash after\n"
      "rehabvr new Wash --dir my-scenes. See docs/authoring.md.\n" +
      exit_status_help("the report and the finished notice arrived", "they did not", "bad input"));
  cmd->add_option("scenario", opts->scenario,
                  "Which scenario: \"dressing\" (the element/step runner's wound dressing) or \"linear\" (the linear "
                  "runner's hand washing with a teleport, a cut and a loss of focus)")
      ->check(CLI::IsMember({"dressing", "linear"}))
      ->capture_default_str();
  // The pointers to this option and the next are kept so that the callback can ask whether the
  // user gave them.
  auto* scenes_opt =
      cmd->add_option("--scenes", opts->scenes, "Scene directory of the demo (SCENE.json and its SCENE/trainee.json)")
          ->type_name("DIR")
          ->capture_default_str();
  auto* scene_opt =
      cmd->add_option("--scene", opts->scene, "The scene to run (a scene file of --scenes, without .json)")
          ->type_name("SCENE")
          ->capture_default_str();
  cmd->add_option("--trace", opts->trace, "Write the full event stream to this file (JSON lines)")->type_name("FILE");
  cmd->add_option("--fps", opts->fps, "Frames per second of scene time")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 10000.0));
  cmd->add_flag("--log", opts->log, "Print every line of the host's log instead of the summary lines");
  cmd->add_flag("--keep", opts->keep, "Keep the temporary directory (launch record, received reports, outbox)");
  add_demo_minigames_command(*cmd);
  cmd->callback([opts, cmd, scenes_opt, scene_opt] {
    if (!cmd->get_subcommands().empty()) return;  // a named demo ran instead
    if (opts->scenario == "linear") {
      // A count of 0 means that the option was not on the command line. The two are tested apart,
      // so "demo linear --scene Wash" looks for Wash in the linear directory, and a --scenes given
      // by the user is kept.
      if (scenes_opt->count() == 0) opts->scenes = default_scenes_dir() + "/linear";
      if (scene_opt->count() == 0) opts->scene = "Linear";
    }
    // Capturing by reference is enough here, since run_subcommand calls the work before it
    // returns.
    run_subcommand("demo", [&] { return run_demo(*opts); });
  });
}

}  // namespace rehabvr::cli
