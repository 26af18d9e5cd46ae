#pragma once
// The headless session runner: loads a scene from a scene directory into a World,
// plays a trainee script in the frame-begin phase, steps frames of a fixed duration
// (or paced by the wall clock), prints the host's log with scene times and writes the
// trace, until the application quits or the time given with `until` is reached.
// `rehabvr run` is a thin shell around it; tests and other commands reuse it.
//
// The runner attaches a keyboard (input::Keyboard, through World::service) that the
// script presses keys on; the World's HTTP client and outbox serve the session
// platform, with the outbox in the directory given by the options.
//
// Exit status: 0 the run ended by quit or `until`; 2 bad input (options, a missing or
// broken scene, a bad or failing script, an unreadable launch record); 1 any other
// failure (a trace file that cannot be written, an unexpected error); 6 requests were
// lost (neither delivered nor stored: the outbox could not be written); 128 + the
// signal number when a stop was requested (request_stop) and nothing else failed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/runner/printed_log.hpp"
#include "host/runner/trainee_script.hpp"

namespace rehabvr::host {
class World;
class Registry;
class SceneFiles;
namespace input {
class Keyboard;
}
namespace audio {
class Microphone;
}
}  // namespace rehabvr::host

namespace rehabvr::host::runner {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;
// Requests of the session that were neither delivered nor stored are lost.
inline constexpr int kExitOutboxLoss = 6;

struct RunOptions {
  std::string scene;                // scene name (file name without ".json")
  std::string scenes_dir;           // directory of the scene files
  std::string script_file;          // trainee script; empty: none
  double fps = 72.0;                // frames per second of scene time (frame duration 1/fps)
  std::uint32_t seed = 1;           // seed of the world's random source (WorldSettings::seed)
  std::optional<double> until;      // end after the last frame at or before this scene time
  bool realtime = false;            // pace the frames by the wall clock
  std::string trace_file;           // JSON lines of the trace; empty: no trace
  std::string launch_file;          // launch record for the intent extra "vr-medical-data"; empty: none
  // Where the session's requests wait until delivered (WorldSettings::outbox_directory,
  // which the session platform's outbox uses); empty: the per-user default.
  std::string outbox_dir;
  // Sends nothing and touches no outbox of another run (WorldSettings::offline): for
  // runs that only look at a scene (`rehabvr snapshot`).
  bool offline = false;
  // At the end of the run, how long (wall time) to wait for transfers still under way
  // and for stored requests that are due; what still waits is listed.
  double end_wait = 10.0;
  std::string message_prefix = "rehabvr run: ";  // starts every line written to the error stream
  // The microphone the scene hears (audio::Microphone, through World::service):
  // "simulated" (silence apart from what the script says), "none", "default" (the
  // system's default capture device) or the name of a capture device.
  std::string microphone = "simulated";
  // The session's wall clock at scene time 0 (--start-time), an ISO 8601 date and time
  // ("2027-01-04T09:30:00+01:00"; "Z" or no offset: UTC); it advances with scene time,
  // so that every date the session writes is the same in every run. Empty: the system
  // clock and the local time zone.
  std::string start_time;
  // Without a script file: a script that starts empty and grows while the scene plays
  // (ScriptPlayer::add through script_player()), for a person playing the scene.
  bool live_script = false;
};

// Reads an ISO 8601 date and time (YYYY-MM-DDTHH:MM:SS, optional fraction of a second,
// optional "Z" or offset +HH:MM / -HH:MM / +HHMM; none: UTC) into the instant and its
// offset from UTC; false for anything else (a day that does not exist included).
bool parse_start_time(const std::string& text, std::chrono::system_clock::time_point& instant,
                      std::chrono::seconds& utc_offset);

class SessionRunner {
 public:
  // Waits, in real-time mode, until the wall clock has reached a frame's scene time.
  using Pacer = std::function<void(double scene_time)>;

  SessionRunner(const Registry& registry, RunOptions options);
  ~SessionRunner();
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // Where log lines ("[  12.347] info: text") and error messages go (default:
  // standard output and standard error). Set before prepare().
  void set_output(std::ostream& log_out, std::ostream& err_out);
  // Replaces the wall-clock pacing of real-time mode (tests drive time themselves).
  void set_pacer(Pacer pacer);
  // The script's action table; add entries before prepare().
  ActionTable& actions() { return actions_; }

  // prepare(), then frames until the run is over, then finish(). Returns the exit status.
  int run();

  // The same in parts. prepare() checks the options, reads the launch record and the
  // script, loads the scene (nothing of a broken scene runs) and returns 0 when ready.
  int prepare();
  // One frame; false (without stepping) once the run is over: quit requested, the next
  // frame would lie after `until`, or the script failed.
  bool step();
  // The quit lifecycle (World::shutdown), the trace closed; returns the exit status.
  int finish();
  // Ends the run at the end of the frame under way (or before the next one), as a
  // quit does; safe from any thread (a signal watcher). `signal` names the cause in
  // the log and gives the exit status 128 + signal.
  void request_stop(int signal);

  // Valid after a successful prepare() (also after finish(): the log stays readable).
  World& world() { return *world_; }
  const RunOptions& options() const { return options_; }
  // Null without a script.
  const ScriptPlayer* script() const { return player_.get(); }
  ScriptPlayer* script_player() { return player_.get(); }

 private:
  struct Trace;
  void error_line(const std::string& message);
  int fail_prepare(int status, const std::string& message);
  // The end-of-run wait for the requests in flight and due (RunOptions::end_wait).
  // Returns the number of requests lost (neither delivered nor stored).
  std::size_t drain_requests();

  const Registry& registry_;
  RunOptions options_;
  ActionTable actions_;
  std::ostream* log_out_;
  PrintedLog printed_log_;
  std::ostream* err_out_;
  Pacer pacer_;

  // Declared in the order they are built; the destructor takes them down in reverse,
  // the World (and its components) before what it refers to.
  std::unique_ptr<SceneFiles> files_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<World> world_;
  std::unique_ptr<input::Keyboard> keyboard_;
  std::unique_ptr<audio::Microphone> microphone_;
  std::unique_ptr<ScriptPlayer> player_;

  int prepare_status_ = -1;  // -1: not prepared yet
  bool initial_load_ = false;
  std::vector<std::string> initial_load_errors_;
  std::atomic<int> stop_signal_{0};  // set by request_stop, from any thread
  bool stop_logged_ = false;
  bool over_ = false;
  bool finished_ = false;
  int finish_status_ = kExitOk;
};

}  // namespace rehabvr::host::runner
