#pragma once
// `rehabvr play`: a person plays a scene from a browser. The scene runs in real time
// in the session runner; the page (served by the WebServer on a WebSocket) shows the
// centre eye's view and the session, and sends the keyboard and the mouse back. Every
// input becomes an action of the runner's live script (head, move, grip, focus, quit)
// at the scene time of the frame it is carried out in, so the recorded script, run
// headless, gives the same trace (docs/play.md).
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/runner/session_runner.hpp"

namespace rehabvr::host {
class Registry;
class World;
}  // namespace rehabvr::host

namespace rehabvr::tools {

struct PlayOptions {
  host::runner::RunOptions run;  // scene, scene directory, launch record, trace, outbox, microphone
  std::string http_address = "127.0.0.1";
  int http_port = 0;             // 0: a free port
  std::vector<std::string> http_host_names;  // Host names served besides the address's own
  std::string record_file;       // the trainee script written at the end; empty: none
  int width = 854;
  int height = 480;
  int jpeg_quality = 70;
  std::string token;             // empty: a random one
  // What the side panel shows of the session every frame (the runner's element and
  // step, the instruction, a minigame's countdown and part), read from the scene's
  // components after the frame; none: nothing.
  std::function<nlohmann::json(host::World&)> describe_session;
};

class PlaySession {
 public:
  PlaySession(const host::Registry& registry, PlayOptions options);
  ~PlaySession();
  PlaySession(const PlaySession&) = delete;
  PlaySession& operator=(const PlaySession&) = delete;

  // Loads the scene and starts serving; 0 when ready (else the exit status, the
  // message written to err_out).
  int prepare(std::ostream& log_out, std::ostream& err_out);
  // The page's address with the token.
  std::string url() const;
  // Runs the scene until it quits (from the page, a component, or stop()), writes the
  // recording and returns the exit status.
  int run();
  // Asks run() to end at the end of the frame (any thread).
  void stop();
  // As the page's Quit (any thread): a quit action in the coming frame, recorded.
  void quit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rehabvr::tools
