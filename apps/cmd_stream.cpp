// `rehabvr stream send`, `rehabvr stream receive` and `rehabvr stream view`: the
// two ends of the view stream, for trying a receiver or a sender without the
// headset, and the operator's live view in a browser. The work is done by the
// streaming library and the live-view tool; these commands read options and
// files, print and save.
#include "commands.hpp"

#include <fmt/core.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "rehabvr/streaming/FrameAssembler.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/StreamReceiver.hpp"
#include "rehabvr/streaming/TickThread.hpp"
#include "tools/stream_view.hpp"

namespace rehabvr::cli {

namespace {

namespace fs = std::filesystem;
namespace rs = rehabvr::streaming;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "rehabvr stream %s: %s\n", command, message.c_str());
  throw CLI::RuntimeError(code);
}

// Ctrl-C and SIGTERM end either tool cleanly, with its summary. The signals are
// blocked (before any thread starts, so every thread inherits the mask) and
// collected here, which needs no signal handler and no global flag.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `timeout` for a stop signal; true when one came.
  bool wait(std::chrono::nanoseconds timeout) {
    if (stopped_) return true;
    timeout = std::max(timeout, std::chrono::nanoseconds(0));
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    stopped_ = sigtimedwait(&set_, nullptr, &ts) > 0;
    return stopped_;
  }
  bool pending() { return wait(std::chrono::nanoseconds(0)); }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  bool stopped_ = false;
};

// ---- send ----------------------------------------------------------------

struct SendOptions {
  std::vector<std::string> files;
  double fps = 1.0;
  bool loop = false;
  bool quiet = false;
  rs::SenderSettings settings;
};

std::vector<std::uint8_t> readJpeg(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    fail("send", kExitBadInput, path + ": no such file");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    fail("send", kExitBadInput, path + ": cannot be read");
  }
  // Only the start-of-image marker is looked at: the frames go out as they are.
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    fail("send", kExitBadInput, path + ": not a JPEG file (it does not start with the FF D8 FF marker)");
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    fail("send", kExitBadInput, path + ": too large for a frame");
  }
  return bytes;
}

void runSend(const SendOptions& options) {
  std::vector<std::vector<std::uint8_t>> images;
  images.reserve(options.files.size());
  for (const std::string& file : options.files) {
    images.push_back(readJpeg(file));
  }

  // With --quiet, the tick loop's lines (one per 250-ms wait without a tick)
  // are held back; the last one is still shown if the loop ends.
  std::mutex lastLineMutex;
  std::string lastLine;
  rs::Sender::ErrorOutput output = &rs::Sender::writeToStandardOutput;
  if (options.quiet) {
    output = [&](std::string_view line) {
      std::lock_guard lock(lastLineMutex);
      lastLine = line;
    };
  }

  StopSignals signals;
  std::unique_ptr<rs::Sender> sender;
  try {
    sender = std::make_unique<rs::Sender>(options.settings, &rs::DateTimeHelper::CurrentUnixTimeMillis, output);
  } catch (const std::invalid_argument& e) {
    fail("send", kExitBadInput, e.what());
  } catch (const std::exception& e) {
    fail("send", kExitFailure, e.what());
  }
  rs::TickThread ticks(*sender);

  const auto& s = options.settings;
  fmt::print("sending {} file(s) to {}:{} at up to {} fps{}; ticks on {}:{}\n", images.size(), s.receiverAddress,
             s.receiverPort, options.fps, options.loop ? ", looping" : "", s.tickBindAddress, s.senderPort);
  std::fflush(stdout);

  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
  std::uint32_t nextId = 1;  // wraps to negative ids rather than overflowing
  std::size_t index = 0;
  std::uint64_t framesSent = 0;
  std::uint64_t bytesSent = 0;
  bool waiting = false;
  auto nextFrame = Clock::now();
  int exitCode = 0;

  while (!signals.pending()) {
    if (ticks.finished()) {
      if (options.quiet) {
        std::lock_guard lock(lastLineMutex);
        if (!lastLine.empty()) fmt::print("{}\n", lastLine);
      }
      std::fprintf(stderr, "rehabvr stream send: the tick loop has ended (is %s:%d taken?); the stream cannot start\n",
                   s.tickBindAddress.c_str(), s.senderPort);
      exitCode = kExitFailure;
      break;
    }
    if (!sender->StreamingRunning()) {
      if (!waiting) {
        fmt::print("waiting for ticks\n");
        std::fflush(stdout);
        waiting = true;
      }
      signals.wait(std::chrono::milliseconds(20));
      continue;
    }
    if (waiting) {
      fmt::print("ticks arrived: streaming\n");
      waiting = false;
      // The frames after a wait are paced from now, not from before the wait
      // (which would send the first two back to back).
      nextFrame = Clock::now();
    }

    const auto id = static_cast<std::int32_t>(nextId);
    const std::vector<std::uint8_t>& image = images[index];
    try {
      sender->sendImage(id, image);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rehabvr stream send: frame %d: %s\n", id, e.what());
      exitCode = kExitFailure;
      break;
    }
    ++framesSent;
    bytesSent += image.size();
    fmt::print("frame {}: {} ({} bytes, {} packet(s))\n", id, options.files[index], image.size(),
               rs::ImageDataHolder::partCount(image.size()));
    std::fflush(stdout);
    ++nextId;
    if (++index == images.size()) {
      if (!options.loop) break;
      index = 0;
    }

    nextFrame += interval;
    const auto now = Clock::now();
    if (nextFrame < now) nextFrame = now;  // fell behind: do not burst to catch up
    signals.wait(nextFrame - now);
  }

  ticks.stop();
  fmt::print("sent {} frame(s), {} bytes of JPEG\n", framesSent, bytesSent);
  std::fflush(stdout);
  if (exitCode != 0) throw CLI::RuntimeError(exitCode);
}

// ---- receive -------------------------------------------------------------

struct ReceiveOptions {
  std::string saveDir;
  double seconds = 0;  // 0: until interrupted
  int tickMs = 1000;
  rs::ReceiverSettings settings;
};

std::string statsText(const rs::AssemblerStats& d, double seconds) {
  std::string text =
      fmt::format("{} complete, {} incomplete, {:.1f} fps, {} bytes", d.framesComplete, d.framesIncomplete,
                  seconds > 0 ? static_cast<double>(d.framesComplete) / seconds : 0.0, d.bytes);
  if (d.invalid) text += fmt::format(", {} invalid", d.invalid);
  if (d.duplicates) text += fmt::format(", {} duplicate", d.duplicates);
  if (d.stale) text += fmt::format(", {} late", d.stale);
  return text;
}

void runReceive(const ReceiveOptions& options) {
  if (!options.saveDir.empty()) {
    std::error_code ec;
    fs::create_directories(options.saveDir, ec);
    if (!fs::is_directory(options.saveDir, ec)) {
      fail("receive", kExitBadInput, "--save " + options.saveDir + ": not a directory and cannot be created");
    }
  }

  StopSignals signals;
  std::unique_ptr<rs::StreamReceiver> receiver;
  try {
    receiver = std::make_unique<rs::StreamReceiver>(options.settings);
  } catch (const std::invalid_argument& e) {
    fail("receive", kExitBadInput, e.what());
  } catch (const std::exception& e) {
    fail("receive", kExitFailure, e.what());
  }

  fmt::print("receiving on {}; ticks every {} ms to {}{}\n", receiver->listenEndpoint().toString(), options.tickMs,
             receiver->tickTarget().toString(), options.saveDir.empty() ? "" : "; saving to " + options.saveDir);
  std::fflush(stdout);

  const auto start = Clock::now();
  const auto tickInterval = std::chrono::milliseconds(options.tickMs);
  const auto end =
      options.seconds > 0
          ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds))
          : Clock::time_point::max();
  auto nextTick = start;
  auto nextStats = start + std::chrono::seconds(1);
  rs::AssemblerStats lastStats;
  std::set<rs::PacketFault> faultsShown;
  std::uint64_t saved = 0;
  bool tickFailureShown = false;
  int exitCode = 0;

  // The rate is over the real time since the last line, which is not always
  // one second (a busy loop prints late, the last line comes early).
  auto lastStatsAt = start;
  const auto printStats = [&](Clock::time_point now) {
    const rs::AssemblerStats& stats = receiver->assembler().stats();
    const double at = std::chrono::duration<double>(now - start).count();
    const double seconds = std::chrono::duration<double>(now - lastStatsAt).count();
    fmt::print("[{:6.1f} s] {}\n", at, statsText(stats - lastStats, seconds));
    std::fflush(stdout);
    lastStats = stats;
    lastStatsAt = now;
  };

  while (exitCode == 0) {
    auto now = Clock::now();
    if (now >= end || signals.pending()) break;
    if (now >= nextTick) {
      try {
        receiver->sendTick();
        tickFailureShown = false;
      } catch (const std::exception& e) {
        if (!tickFailureShown) std::fprintf(stderr, "rehabvr stream receive: tick: %s\n", e.what());
        tickFailureShown = true;
      }
      nextTick += tickInterval;
      if (nextTick <= now) nextTick = now + tickInterval;
    }
    if (now >= nextStats) {
      printStats(now);
      nextStats += std::chrono::seconds(1);
      if (nextStats <= now) nextStats = now + std::chrono::seconds(1);
    }
    // Wake for the next tick, the next statistics line, the end, or within
    // 100 ms to notice Ctrl-C.
    const auto wake = std::min({nextTick, nextStats, end, now + std::chrono::milliseconds(100)});
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now);

    std::vector<rs::StreamReceiver::Received> received;
    try {
      received = receiver->receive(std::max(timeout, std::chrono::milliseconds(0)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rehabvr stream receive: %s\n", e.what());
      exitCode = kExitFailure;
      break;
    }
    for (rs::StreamReceiver::Received& r : received) {
      if (r.result.outcome == rs::PacketOutcome::Invalid && faultsShown.insert(r.result.fault).second) {
        fmt::print("invalid datagram from {}: {} (further ones of this kind are only counted)\n", r.from.toString(),
                   rs::describe(r.result.fault));
      }
      if (!r.result.frame || options.saveDir.empty()) continue;
      const rs::AssembledFrame& frame = *r.result.frame;
      const fs::path path = fs::path(options.saveDir) / fmt::format("frame-{:06}-id{}.jpg", saved + 1, frame.frameId);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(frame.image.data()), static_cast<std::streamsize>(frame.image.size()));
      out.close();
      if (!out) {
        std::fprintf(stderr, "rehabvr stream receive: cannot write %s\n", path.c_str());
        exitCode = kExitFailure;
        break;
      }
      ++saved;
    }
  }

  const auto stopped = Clock::now();
  receiver->assembler().finish();
  const double elapsed = std::chrono::duration<double>(stopped - start).count();
  const rs::AssemblerStats& total = receiver->assembler().stats();
  fmt::print("summary: {:.1f} s, {} datagrams; {}{}\n", elapsed, total.datagrams, statsText(total, elapsed),
             options.saveDir.empty() ? "" : fmt::format("; {} saved", saved));
  if (total.restarts) fmt::print("the sender started its frame ids again {} time(s)\n", total.restarts);
  std::fflush(stdout);
  if (exitCode != 0) throw CLI::RuntimeError(exitCode);
}

// ---- view ----------------------------------------------------------------

struct ViewOptions {
  std::string http = "127.0.0.1:8080";
  double seconds = 0;  // 0: until interrupted
  rehabvr::tools::StreamViewOptions view;
  int tickMs = 1000;
};

void runView(ViewOptions options) {
  const std::size_t colon = options.http.rfind(':');
  if (colon == std::string::npos) {
    fail("view", kExitBadInput, "--http " + options.http + ": not ADDRESS:PORT (like 127.0.0.1:8080)");
  }
  options.view.httpAddress = options.http.substr(0, colon);
  try {
    std::size_t used = 0;
    const std::string portText = options.http.substr(colon + 1);
    options.view.httpPort = std::stoi(portText, &used);
    if (used != portText.size()) throw std::invalid_argument("trailing text");
  } catch (const std::exception&) {
    fail("view", kExitBadInput, "--http " + options.http + ": the port is not a number");
  }
  options.view.tickInterval = std::chrono::milliseconds(options.tickMs);

  StopSignals signals;
  std::unique_ptr<rehabvr::tools::StreamView> view;
  try {
    view = std::make_unique<rehabvr::tools::StreamView>(options.view);
  } catch (const std::invalid_argument& e) {
    fail("view", kExitBadInput, e.what());
  } catch (const std::exception& e) {
    fail("view", kExitFailure, e.what());
  }
  fmt::print("live view on {}; receiving on {}; ticks every {} ms to {}:{}\n", view->url("/"),
             view->listenEndpoint().toString(), options.tickMs, options.view.receiver.senderAddress,
             options.view.receiver.tickPort);
  if (options.view.httpAddress != "127.0.0.1") {
    fmt::print("note: the page is served on {}: anyone who can reach that address can watch the trainee's view\n",
               options.view.httpAddress);
  }
  std::fflush(stdout);

  const auto start = Clock::now();
  while (true) {
    if (options.seconds > 0 && Clock::now() - start >= std::chrono::duration<double>(options.seconds)) break;
    if (signals.wait(std::chrono::milliseconds(200))) break;
  }
  view->stop();
  const rehabvr::tools::StreamViewStatus s = view->status();
  fmt::print("summary: {} frame(s), {} lost, last frame id {}\n", s.frames, s.lost, s.lastFrameId);
  std::fflush(stdout);
}

}  // namespace

void add_stream_command(CLI::App& app) {
  auto* stream = app.add_subcommand(
      "stream", "View stream tools: send JPEG files as frames, receive frames, or watch them live in a browser");
  stream->require_subcommand(1);
  const std::string status =
      exit_status_help("done", "the network or the disk failed", "an option or an input file is not usable");
  stream->footer(status);

  auto send = std::make_shared<SendOptions>();
  auto* sendCmd =
      stream->add_subcommand("send", "Send JPEG files as view-stream frames (ids from 1) while a receiver sends ticks");
  sendCmd->add_option("files", send->files, "JPEG files, sent in the order given")->required();
  sendCmd->add_option("--fps", send->fps, "Frames per second at most")
      ->capture_default_str()
      ->check(CLI::Range(0.001, 1000.0));
  sendCmd->add_flag("--loop", send->loop, "Start again with the first file after the last");
  sendCmd->add_flag("--quiet", send->quiet, "Do not print a line for every 250-ms wait without a tick");
  sendCmd->add_option("--address", send->settings.receiverAddress, "IPv4 address of the receiver")
      ->capture_default_str();
  sendCmd->add_option("--port", send->settings.receiverPort, "UDP port of the receiver")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  sendCmd->add_option("--tick-port", send->settings.senderPort, "Local UDP port on which ticks arrive")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  sendCmd
      ->add_option("--tick-bind", send->settings.tickBindAddress,
                   "Local address for the tick port (0.0.0.0: ticks from any machine on the network)")
      ->capture_default_str();
  sendCmd->footer(status);
  sendCmd->callback([send] { runSend(*send); });

  auto receive = std::make_shared<ReceiveOptions>();
  auto* receiveCmd = stream->add_subcommand(
      "receive", "Receive view-stream frames: send ticks, put frames together, print statistics every second");
  receiveCmd->add_option("--save", receive->saveDir, "Save every complete frame as a JPEG file in this directory");
  receiveCmd->add_option("--seconds", receive->seconds, "Stop after this many seconds (default: at Ctrl-C)")
      ->check(finite_above(0, "a number of seconds above 0"))
      ->check(CLI::Range(0.0, 1e7));
  receiveCmd->add_option("--tick-ms", receive->tickMs, "Interval between two ticks, in milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(1, 600000));
  receiveCmd->add_option("--address", receive->settings.listenAddress, "Local IPv4 address on which frames arrive")
      ->capture_default_str();
  receiveCmd->add_option("--port", receive->settings.listenPort, "UDP port on which frames arrive")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  receiveCmd->add_option("--sender-address", receive->settings.senderAddress, "IPv4 address the ticks go to")
      ->capture_default_str();
  receiveCmd->add_option("--tick-port", receive->settings.tickPort, "UDP port the ticks go to")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  receiveCmd->footer(status);
  receiveCmd->callback([receive] { runReceive(*receive); });

  auto view = std::make_shared<ViewOptions>();
  auto* viewCmd = stream->add_subcommand(
      "view", "Receive the view stream (sending its ticks) and show the newest frame live on a web page");
  viewCmd
      ->add_option("--http", view->http,
                   "ADDRESS:PORT where the page is served (port 0: any free port). Loopback by default: the "
                   "view shows a patient")
      ->capture_default_str();
  viewCmd->add_option("--http-host", view->view.httpHostNames,
                      "A host name the page answers for besides the address's own (repeatable; others get 421)");
  viewCmd->add_option("--tick-ms", view->tickMs, "Interval between two ticks, in milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(1, 600000));
  viewCmd->add_option("--seconds", view->seconds, "Stop after this many seconds (default: at Ctrl-C)")
      ->check(CLI::Range(0.001, 1e7));
  viewCmd->add_option("--address", view->view.receiver.listenAddress, "Local IPv4 address on which frames arrive")
      ->capture_default_str();
  viewCmd->add_option("--port", view->view.receiver.listenPort, "UDP port on which frames arrive")
      ->capture_default_str();
  viewCmd->add_option("--sender-address", view->view.receiver.senderAddress, "IPv4 address the ticks go to")
      ->capture_default_str();
  viewCmd->add_option("--tick-port", view->view.receiver.tickPort, "UDP port the ticks go to")->capture_default_str();
  viewCmd->callback([view] { runView(*view); });
}

}  // namespace rehabvr::cli
