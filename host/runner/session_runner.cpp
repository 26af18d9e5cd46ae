/*
 * Takes one scene from its options to an exit status. prepare() validates the options and builds
 * the world with its log sink, trace, keyboard, microphone and script player; step() advances it
 * by one frame; finish() shuts it down, waits for outstanding requests and settles the status.
 * run() chains the three and turns an escaping exception into a failure status. The members
 * prepare_status_, over_ and finished_ keep the order: no frame runs before a successful prepare()
 * or after the end, and finish() does its work once. request_stop() only stores a signal, which
 * step() and finish() read.
 */
#include "host/runner/session_runner.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/audio/microphone.hpp"
#include "host/config_check.hpp"
#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "host/input/keyboard.hpp"
#include "host/launch_intent.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/say_action.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"

namespace rehabvr::host::runner {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Slack for comparing scene times, which are products of a frame count and a rounded frame
// duration.
constexpr double kTimeEpsilon = 1e-9;

// Paces frames by the wall clock: the first frame sets the origin.
class WallClockPacer {
 public:
  // Sleeps until an absolute time, origin plus scene time, so small delays do not add up: after a
  // slow frame the next ones wait less until they have caught up. If the first call comes at scene
  // time 0, a frame at scene time 1.0 waits until one second after that call.
  void operator()(double scene_time) {
    const auto now = std::chrono::steady_clock::now();
    const auto offset =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(scene_time));
    if (!origin_) origin_ = now - offset;
    std::this_thread::sleep_until(*origin_ + offset);
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> origin_;
};

std::string signal_name(int sig) {
  if (sig == SIGINT) return "SIGINT";
  if (sig == SIGTERM) return "SIGTERM";
  return fmt::format("signal {}", sig);
}

// Texts from components may hold anything: invalid UTF-8 is replaced, never thrown on.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// Walks through the text with one position that the helpers move forward.
// "2027-01-04T09:30:00+01:00" gives an offset of 3600 s and the instant 08:30:00 UTC. Both results
// are written only at the very end, so a refused text leaves the caller's values alone.
bool parse_start_time(const std::string& text, std::chrono::system_clock::time_point& instant,
                      std::chrono::seconds& utc_offset) {
  using namespace std::chrono;
  std::size_t pos = 0;
  // Reads exactly n decimal digits; signs and spaces are refused. The position moves only on
  // success.
  auto digits = [&](std::size_t n, int& out) {
    if (pos + n > text.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += n;
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!digits(4, y) || !literal('-') || !digits(2, mo) || !literal('-') || !digits(2, d) || !literal('T') ||
      !digits(2, h) || !literal(':') || !digits(2, mi) || !literal(':') || !digits(2, sec))
    return false;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() refuses days missing from the calendar, such as 2027-02-29. A leap second written as 60
  // is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return false;
  nanoseconds fraction{0};
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    // Nanoseconds that one unit of the current digit is worth. ".25" gives 2 x 100000000 + 5 x
    // 10000000 = 250000000 ns. After nine digits the scale is 0, and further digits are read but
    // cut off, not rounded.
    long long scale = 100000000;
    const std::size_t first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (scale > 0) fraction += nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == first) return false;
  }
  seconds offset{0};
  if (pos < text.size()) {
    if (text[pos] == 'Z') {
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      const int sign = text[pos] == '-' ? -1 : 1;
      ++pos;
      int oh = 0, om = 0;
      if (!digits(2, oh)) return false;
      // The result is ignored on purpose of the format: the colon is optional, and "+0130" and
      // "+01:30" both give 5400 s.
      literal(':');
      if (!digits(2, om) || oh > 23 || om > 59) return false;
      // The sign covers hours and minutes together: "-03:30" is -(10800 + 1800) = -12600 s.
      offset = seconds(sign * (oh * 3600 + om * 60));
    } else {
      return false;
    }
  }
  // Anything left after the offset makes the whole text invalid.
  if (pos != text.size()) return false;
  const sys_seconds local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
  instant = time_point_cast<system_clock::duration>(local - offset) + duration_cast<system_clock::duration>(fraction);
  utc_offset = offset;
  return true;
}

// The trace file: one JSON object per line, keys in a fixed order.
struct SessionRunner::Trace {
  std::string path;
  std::ofstream out;

  // The outer object is put together by hand because a default json object sorts its keys, which
  // would put "data" before "frame". The keys inside `data` keep the order that object gives them.
  void write(long long frame, double time, std::string_view kind, const json& data) {
    out << "{\"frame\":" << frame << ",\"time\":" << dump(json(time)) << ",\"kind\":" << dump(json(kind))
        << ",\"data\":" << dump(data) << "}\n";
  }
};

SessionRunner::SessionRunner(const Registry& registry, RunOptions options)
    : registry_(registry),
      options_(std::move(options)),
      actions_(ActionTable::standard()),
      log_out_(&std::cout),
      err_out_(&std::cerr),
      pacer_(WallClockPacer{}) {}

SessionRunner::~SessionRunner() {
  // The player goes before the world and the keyboard, as it was built on both.
  player_.reset();
  world_.reset();  // components first: they may refer to the keyboard and the microphone
  microphone_.reset();
  keyboard_.reset();
  trace_.reset();
  files_.reset();
}

void SessionRunner::set_output(std::ostream& log_out, std::ostream& err_out) {
  log_out_ = &log_out;
  err_out_ = &err_out;
}

void SessionRunner::set_pacer(Pacer pacer) { pacer_ = std::move(pacer); }

void SessionRunner::error_line(const std::string& message) {
  // One prefixed line per line of the message (a list of scene errors).
  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line)) *err_out_ << options_.message_prefix << line << '\n';
  err_out_->flush();
}

// Remembers the status, so that a later prepare() or finish() returns the same one and step()
// refuses to run.
int SessionRunner::fail_prepare(int status, const std::string& message) {
  error_line(message);
  prepare_status_ = status;
  return status;
}

int SessionRunner::prepare() {
  // A second call does no work again; it returns the outcome of the first.
  if (prepare_status_ >= 0) return prepare_status_;
  const RunOptions& o = options_;

  // Options.
  if (o.scene.empty()) return fail_prepare(kExitBadInput, "no scene given");
  // The frame duration is 1 / fps, so zero, negative and non-finite rates must stop here.
  if (!std::isfinite(o.fps) || o.fps <= 0)
    return fail_prepare(kExitBadInput,
                        fmt::format("--fps must be a number of frames per second above 0, not {}", o.fps));
  if (o.until && (!std::isfinite(*o.until) || *o.until < 0))
    return fail_prepare(kExitBadInput,
                        fmt::format("--until must be a scene time of 0 or more seconds, not {}", *o.until));
  std::optional<std::chrono::system_clock::time_point> start_time;
  std::chrono::seconds start_offset{0};
  if (!o.start_time.empty()) {
    std::chrono::system_clock::time_point start;
    if (!parse_start_time(o.start_time, start, start_offset))
      return fail_prepare(kExitBadInput, fmt::format("--start-time must be an ISO 8601 date and time such as "
                                                     "2027-01-04T09:30:00+01:00, not \"{}\"",
                                                     o.start_time));
    start_time = start;
  }
  // With an error code the directory test reports failure as false instead of throwing.
  std::error_code ec;
  if (!fs::is_directory(o.scenes_dir, ec))
    return fail_prepare(kExitBadInput, fmt::format("the scene directory {} does not exist", o.scenes_dir));

  // The launch record, as the launcher would hand it over in the intent.
  if (!o.launch_file.empty()) {
    try {
      LaunchIntent::current().set_string_extra_from_file(std::string(kMedicalDataExtra), o.launch_file);
    } catch (const std::exception& e) {
      return fail_prepare(kExitBadInput, e.what());
    }
  }

  // The microphone, before the script: what the script says goes to it.
  std::string mic_error;
  microphone_ = audio::make_microphone(o.microphone, &mic_error);
  if (!microphone_) return fail_prepare(kExitBadInput, fmt::format("--microphone {}: {}", o.microphone, mic_error));

  // The trainee script; its sound files lie beside it.
  if (!actions_.find("say")) actions_.add("say", say_action(fs::path(o.script_file).parent_path().string()));
  std::optional<TraineeScript> script;
  if (!o.script_file.empty()) {
    try {
      script = read_script(o.script_file, actions_);
    } catch (const ScriptError& e) {
      return fail_prepare(kExitBadInput, e.what());
    }
  }

  // The trace.
  if (!o.trace_file.empty()) {
    trace_ = std::make_unique<Trace>();
    trace_->path = o.trace_file;
    // Binary mode keeps "\n" as the line end on every platform; an earlier trace at this path is
    // overwritten.
    trace_->out.open(o.trace_file, std::ios::binary | std::ios::trunc);
    if (!trace_->out)
      return fail_prepare(kExitFailure,
                          fmt::format("cannot write the trace file {}: {}", o.trace_file, std::strerror(errno)));
  }

  WorldSettings settings;
  settings.start_time = start_time;
  settings.start_utc_offset = start_offset;
  settings.frame_duration = 1.0 / o.fps;
  settings.seed = o.seed;
  settings.scene_directory = o.scenes_dir;
  settings.outbox_directory = o.outbox_dir;
  settings.offline = o.offline;
  files_ = std::make_unique<SceneFiles>(registry_, o.scenes_dir);
  world_ = std::make_unique<World>(&registry_, settings);
  World& world = *world_;

  // Attached as soon as the world exists, so that lines logged by the outbox, the keyboard and the
  // scene while they are set up are printed and traced. A repeated line prints as an empty text
  // here but still gets its own trace entry.
  world.log().add_sink([this](const LogLine& line) {
    *log_out_ << printed_log_.add(line);
    if (trace_)
      trace_->write(line.frame, line.scene_time, "log", {{"level", to_string(line.level)}, {"text", line.text}});
  });
  if (trace_) world.set_trace([this](const TraceEvent& e) { trace_->write(e.frame, e.time, e.kind, e.data); });

  // Requests an earlier run left are delivered also when this run sends nothing (the
  // outbox says at start how many wait and where); an outbox that cannot be written is
  // said at the start (the outbox logs why). An offline run leaves them alone.
  try {
    const fs::path outbox_dir = o.outbox_dir.empty() ? http::Outbox::default_directory() : fs::path(o.outbox_dir);
    if (!o.offline && (http::Outbox::holds_requests(outbox_dir) || !http::Outbox::write_problem(outbox_dir).empty()))
      world.outbox();
  } catch (const std::exception& e) {
    world.log().error(fmt::format("Outbox: {}", e.what()));
  }

  // The keyboard the script presses keys on.
  keyboard_ = std::make_unique<input::Keyboard>(world);
  world.provide<input::Keyboard>(keyboard_.get());

  // Scenes: the first one must load cleanly; a later broken scene is logged by the host.
  world.set_scene_loader(
      [this](World& w, const std::string& name) {
        // The first load keeps its errors for prepare() to report as bad input; a later one throws
        // them to the world, which asked for the scene.
        auto errors = files_->load(w, name);
        if (errors.empty()) return;
        if (initial_load_)
          initial_load_errors_ = std::move(errors);
        else
          throw SceneLoadError(std::move(errors));
      },
  // A request for a scene that is not there fails at once and the current scene stays.
      [this](const std::string& name) { return files_->check(name); });
  // Asynchronous loads (the minigame runner's) read and parse the file on a thread of
  // their own and make the scene over frames, as on the headset.
  world.set_scene_stager([this](World& w, const std::string& name) { return files_->stage(w, name); });

  world.provide<audio::Microphone>(microphone_.get());

  // A script file takes precedence; the live script is used only when none was read.
  if (!script && o.live_script) script = TraineeScript{"play", {}};
  if (script) player_ = std::make_unique<ScriptPlayer>(std::move(*script), world, registry_, keyboard_.get());
  if (player_) world.add_frame_begin([this] { player_->frame_begin(); });
  // After the script: a sound said in this frame is heard from its first sample.
  world.add_frame_begin([this] { microphone_->update(world_->time()); });

  // Nothing of a first scene that cannot be loaded starts (no component wakes).
  initial_load_ = true;
  files_->set_start_broken(false);
  world.load_scene(o.scene);
  files_->set_start_broken(true);
  initial_load_ = false;
  if (!initial_load_errors_.empty()) {
    // One error per line, because error_line() puts the prefix before each line of the message.
    std::string all = fmt::format("the scene \"{}\" cannot be loaded:", o.scene);
    for (const auto& e : initial_load_errors_) all += "\n" + e;
    return fail_prepare(kExitBadInput, all);
  }
  // What the components' own checks find is printed once, before the first frame.
  for (const auto& f : check_configuration(world, registry_))
    world.log().warning(fmt::format("configuration: {}", f.line()));
  // Reached only when everything above succeeded. If a step throws, the status stays -1 and
  // finish() returns a failure.
  prepare_status_ = kExitOk;
  return kExitOk;
}

bool SessionRunner::step() {
  if (prepare_status_ != kExitOk || over_ || finished_) return false;
  World& world = *world_;
  // Asked both before and after the frame: a stop that arrives between frames prevents the next
  // one, and one that arrives during a frame ends the run after it. The signal is logged once,
  // however often this is called.
  auto ended = [&] {
    if (const int sig = stop_signal_.load(); sig != 0 && !stop_logged_) {
      stop_logged_ = true;
      world.log().info(fmt::format("Stopped by {}: the run ends after frame {}", signal_name(sig), world.frame()));
    }
    return world.quit_requested() || (player_ && player_->failed()) || stop_signal_.load() != 0;
  };
  if (ended()) {
    over_ = true;
    return false;
  }
  // Computed from the frame count, not summed up, so rounding errors do not accumulate.
  const double next_time = static_cast<double>(world.frame()) * world.frame_duration();
  // A frame exactly at `until` still runs. At 10 frames per second with `until` 0.3, frame 3 lies
  // at 3 x 0.1 = 0.30000000000000004, which would be dropped without the slack.
  if (options_.until && next_time > *options_.until + kTimeEpsilon) {
    over_ = true;
    return false;
  }
  if (options_.realtime && pacer_) pacer_(next_time);
  world.step();
  // The frame has run, but false is returned at once so that the caller's loop ends here.
  if (ended()) {
    over_ = true;
    return false;
  }
  return true;
}

int SessionRunner::finish() {
  // Without a prepared world there is nothing to shut down: -1 becomes a failure, and any other
  // status is passed on.
  if (prepare_status_ != kExitOk) return prepare_status_ < 0 ? kExitFailure : prepare_status_;
  if (finished_) return finish_status_;
  finished_ = true;
  over_ = true;
  // Shutdown comes before the drain, so that requests made while the session closes are waited for
  // as well.
  world_->shutdown();
  const std::size_t lost = drain_requests();
  finish_status_ = kExitOk;
  // The causes are ranked: a failed script first, then lost requests, then a signal. Each later
  // one sets the status only while it is still 0, though its message is printed anyway.
  if (player_ && player_->failed()) {
    error_line(player_->failure());
    finish_status_ = kExitBadInput;
  }
  if (lost > 0) {
    error_line(fmt::format("{} request(s) of the session lost: the outbox could not be written (see the log)", lost));
    if (finish_status_ == kExitOk) finish_status_ = kExitOutboxLoss;
  }
  // SIGINT, number 2 on the usual platforms, gives 130.
  if (const int sig = stop_signal_.load(); sig != 0 && finish_status_ == kExitOk) finish_status_ = 128 + sig;
  *log_out_ << printed_log_.flush();
  // The last repeat count is printed only now, because the shutdown and the drain may still log.
  log_out_->flush();
  if (trace_) {
    trace_->out.flush();
    // A stream's error state persists, so this also finds a write that failed earlier in the run.
    if (!trace_->out) {
      error_line(fmt::format("cannot write the trace file {}", trace_->path));
      if (finish_status_ == kExitOk) finish_status_ = kExitFailure;
    }
    trace_->out.close();
  }
  return finish_status_;
}

void SessionRunner::request_stop(int signal) {
  int none = 0;
  // Only the first request takes effect: the exchange succeeds while the stored value is 0, so a
  // second signal changes neither the log line nor the exit status.
  stop_signal_.compare_exchange_strong(none, signal);
}

std::size_t SessionRunner::drain_requests() {
  if (options_.offline) return 0;  // nothing left, nothing kept: its outbox goes with the world
  World& world = *world_;
  // Asks for the client without creating one; a run that never made one has no transfers to wait
  // for.
  http::HttpClient* client = world.http_if_made();
  if (!client) return 0;
  http::Outbox* outbox = world.outbox_if_made();
  using steady = std::chrono::steady_clock;
  // A negative or non-finite wait counts as 0. The loop below still ticks and polls once before it
  // looks at the deadline.
  const auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(
                                            std::isfinite(options_.end_wait) ? std::max(0.0, options_.end_wait) : 0.0));
  for (;;) {
    if (outbox) outbox->tick();
    client->poll();
    // Done when no transfer is under way and no outbox entry is due; entries that are not due do
    // not hold up the end of the run.
    if (client->pending() == 0 && (!outbox || outbox->due() == 0)) break;
    const auto now = steady::now();
    if (now >= deadline) break;
    // Waits at most 100 ms at a time, so that the outbox is ticked regularly, and never beyond the
    // deadline.
    client->wait(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                          std::chrono::milliseconds(100)));
  }
  if (client->pending() > 0)
    world.log().warning(fmt::format("{} request(s) still under way at the end of the run", client->pending()));
  if (!outbox) return 0;
  // What could not be stored ends with the run.
  const auto lost = outbox->lost();
  for (const auto& e : lost)
    world.log().error(fmt::format("Outbox: {} {} ({}) lost: not delivered, and it could not be stored in {} ({})",
                                  e.request.method, e.request.url, e.id, outbox->directory().string(),
                                  outbox->unwritable()));
  std::size_t stored = 0;
  // Counts only entries that are stored; those that could not be are reported as lost above.
  for (const auto& e : outbox->entries()) stored += e.stored ? 1 : 0;
  if (stored > 0 || !outbox->held().empty())
    world.log().warning(fmt::format(
        "Outbox: {} request(s) waiting and {} kept aside in {} (sent at the next start; see rehabvr outbox list)",
        stored, outbox->held().size(), outbox->directory().string()));
  return lost.size();
}

// When prepare() fails, its status is returned without finish(). An exception also skips finish(),
// which leaves the remaining teardown to the destructor.
int SessionRunner::run() {
  try {
    const int status = prepare();
    if (status != kExitOk) return status;
    while (step()) {
    }
    return finish();
  } catch (const std::exception& e) {
    error_line(fmt::format("the run failed: {}", e.what()));
    return kExitFailure;
  }
}

}  // namespace rehabvr::host::runner
