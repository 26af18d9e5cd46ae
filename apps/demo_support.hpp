#pragma once
// What the demo commands share: a fresh working directory, the embedded report
// receiver's inbox, the launch record that points at it, and the runner's options.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/runner/session_runner.hpp"
#include "tools/report_receiver.hpp"

namespace rehabvr::cli {

// A new directory below the system's temporary directory, named after the demo.
std::filesystem::path fresh_demo_directory(std::string_view name);

// What the embedded receiver got, filled on its threads.
struct DemoInbox {
  std::mutex mutex;
  std::vector<tools::ReceivedEvent> events;
  std::size_t printed = 0;  // events the demo has shown so far

  std::function<void(const tools::ReceivedEvent&)> callback();
  bool arrived(tools::ReceivedEvent::Kind kind);
};

// Writes dir/launch.json: English, ten minutes, sitting, right hand, the scene named,
// every URL on the receiver; returns its path.
std::filesystem::path write_demo_launch_record(const std::filesystem::path& dir, const tools::ReportReceiver& receiver,
                                               const std::string& scene, const std::string& session_id);

// The runner's options for a demo: the scene with its trainee script (SCENE/trainee.json),
// the launch record and an outbox of the working directory.
host::runner::RunOptions demo_run_options(const std::string& scene, const std::string& scenes, const std::string& trace,
                                          double fps, const std::filesystem::path& dir,
                                          const std::filesystem::path& launch, std::string message_prefix);

}  // namespace rehabvr::cli
