/*
 * Gives a demo its own working directory, a launch record whose URLs point at the receiver, and
 * runner options that tie the two together. The directory has to come first, since the launch
 * record and the outbox both go into it, and the record's path is then passed to the options.
 * Received events are collected under a mutex, so a demo can ask for a kind while more are still
 * coming in.
 */
#include "demo_support.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace rehabvr::cli {

namespace fs = std::filesystem;

fs::path fresh_demo_directory(std::string_view name) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The process id separates demos running at the same time, and the clock count separates calls
  // within one process.
  fs::path dir = fs::temp_directory_path() / fmt::format("rehabvr-{}-{}-{}", name, ::getpid(), stamp);
  fs::create_directories(dir);
  return dir;
}

std::function<void(const tools::ReceivedEvent&)> DemoInbox::callback() {
  // The lambda captures this, so the inbox must outlive every copy of the callback.
  return [this](const tools::ReceivedEvent& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  };
}

bool DemoInbox::arrived(tools::ReceivedEvent::Kind kind) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& e : events)
    if (e.kind == kind) return true;
  return false;
}

fs::path write_demo_launch_record(const fs::path& dir, const tools::ReportReceiver& receiver, const std::string& scene,
                                  const std::string& session_id) {
  const nlohmann::ordered_json record = {{"sessionId", session_id},
                                         {"reportsUrl", receiver.url("/reports")},
                                         {"sessionUrl", receiver.url("/session")},
                                         {"finishedUrl", receiver.url("/finished")},
                                         {"scene", scene},
                                         {"side", "right"},
                                         {"position", "sitting"},
                                         {"lang", "en-US"},
                                         {"diagnosis", "CMP"},
                                         {"difficulty", "easy"},
                                         {"runTime", "10min"}};
  fs::path launch = dir / "launch.json";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // its path is handed out.
  std::ofstream(launch) << record.dump(2) << "\n";
  return launch;
}

host::runner::RunOptions demo_run_options(const std::string& scene, const std::string& scenes, const std::string& trace,
                                          double fps, const fs::path& dir, const fs::path& launch,
                                          std::string message_prefix) {
  host::runner::RunOptions ro;
  ro.scene = scene;
  ro.scenes_dir = scenes;
  // Scenes "scenes" and scene "intro" give scenes/intro/trainee.json.
  ro.script_file = (fs::path(scenes) / scene / "trainee.json").string();
  ro.trace_file = trace;
  ro.fps = fps;
  ro.launch_file = launch.string();
  ro.outbox_dir = (dir / "outbox").string();
  ro.message_prefix = std::move(message_prefix);
  return ro;
}

}  // namespace rehabvr::cli
