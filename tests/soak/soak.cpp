// The soak: a long training session run headless, faster than real time, against a
// report server that keeps changing its mind, with the view stream ticking beside it.
//
// The bundled session scene (scenes/session) runs for two hours of scene time at
// 72 frames per second; a trainee script completes its four steps spread over the
// session (the last one shortly before the end, which sends the final report and the
// finished notice) and takes the focus away every two to four minutes (each loss
// sends an interim report, synchronously). The report server is a real HTTP server
// on a loopback port that is, by turns of a few scene minutes, up, down (not
// listening) or slow (answering after up to 0.8 s of real time); it is up for the
// last quarter of an hour. The outbox pauses between attempts on a clock that follows
// scene time, as it would in a session run in real time. A view-stream sender sends
// a frame every scene second while a receiver on another thread ticks it and puts
// the frames together.
//
// At the end it checks that every report made arrived or was superseded by a newer
// one, that the reports arrived in the order they were made with the final one last
// and the finished notice after it, that nothing waits in the outbox, that resident
// memory did not grow after the warm-up, and that the log holds no error line but
// the expected ones (a failed attempt while the server was down). It prints its
// figures and exits 0 when every check holds, 1 otherwise.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/http/outbox.hpp"
#include "host/input/keyboard.hpp"
#include "host/launch_intent.hpp"
#include "host/registry.hpp"
#include "host/runner/trainee_script.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
#include "platform/ReportChannel.hpp"
#include "platform/TileGameScore.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/StreamReceiver.hpp"
#include "rehabvr/streaming/TickThread.hpp"

namespace {

namespace fs = std::filesystem;
using namespace rehabvr;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// ---------------------------------------------------------------- the report server

enum class Mode { Up, Down, Slow };

// A real HTTP server on one loopback port: down means nothing listens there (a
// connection is refused); slow answers after a pause of real time.
class FlappingServer {
 public:
  struct Received {
    std::string method, path, body;
  };

  FlappingServer() {
    // The port is taken once and kept across the downs.
    start();
  }
  ~FlappingServer() { stop(); }

  void set_mode(Mode m) {
    if (m == mode_) return;
    if (m == Mode::Down) stop();
    if (mode_ == Mode::Down) start();
    slow_ = m == Mode::Slow;
    mode_ = m;
    ++changes_;
  }
  int port() const { return port_; }
  std::vector<Received> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void start() {
    server_ = std::make_unique<httplib::Server>();
    // Not SO_REUSEPORT: another listener sharing the port would take some connections.
    server_->set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      if (slow_.load()) {
        const int pause = 300 + static_cast<int>(slow_turn_++ % 6) * 100;  // 0.3 .. 0.8 s
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({req.method, req.path, req.body});
      }
      res.status = 200;
      res.set_content("{\"stored\":true}", "application/json");
    };
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    if (port_ == 0) {
      port_ = server_->bind_to_any_port("127.0.0.1");
      if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port for the report server");
    } else {
      // The port was ours a moment ago; another process may take it meanwhile.
      bool bound = false;
      for (int i = 0; i < 50 && !bound; ++i) {
        bound = server_->bind_to_port("127.0.0.1", port_);
        if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!bound) throw std::runtime_error(fmt::format("cannot bind 127.0.0.1:{} again for the report server", port_));
    }
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  Mode mode_ = Mode::Up;
  int changes_ = 0;
  std::atomic<bool> slow_{false};
  std::atomic<unsigned> slow_turn_{0};
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

// The server runs in a process of its own (so that its threads and buffers do not
// count in the session's resident memory), forked before the session starts any
// thread. The session sets its mode through a pipe (each change acknowledged), and at
// the end it writes what it received to a file, one JSON object a line.
class ServerProcess {
 public:
  explicit ServerProcess(fs::path record) : record_(std::move(record)) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("soak: cannot make pipes");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("soak: cannot fork the report server");
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      _exit(serve(down[0], up[1]));
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    if (!read_all(from_, &port_, sizeof port_) || port_ <= 0)
      throw std::runtime_error("soak: the report server did not start");
  }
  ~ServerProcess() {
    if (pid_ > 0) finish();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  void set_mode(Mode m) {
    if (m == mode_) return;
    command(m == Mode::Up ? 'u' : m == Mode::Down ? 'd' : 's');
    mode_ = m;
    ++changes_;
  }
  Mode mode() const { return mode_; }
  int changes() const { return changes_; }
  // Stops the server and returns what it received, in order of arrival.
  std::vector<FlappingServer::Received> finish() {
    std::vector<FlappingServer::Received> out;
    if (pid_ <= 0) return out;
    command('q');
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(to_);
    ::close(from_);
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      const json j = json::parse(line);
      out.push_back({j["method"], j["path"], j["body"]});
    }
    return out;
  }

 private:
  static bool read_all(int fd, void* p, std::size_t n) {
    auto* c = static_cast<char*>(p);
    while (n > 0) {
      const ssize_t r = ::read(fd, c, n);
      if (r <= 0) return false;
      c += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  void command(char c) {
    char ack = 0;
    if (::write(to_, &c, 1) != 1 || !read_all(from_, &ack, 1))
      throw std::runtime_error("soak: the report server is gone");
  }
  int serve(int in, int out) {
    try {
      FlappingServer server;
      const int port = server.port();
      if (::write(out, &port, sizeof port) != sizeof port) return 1;
      for (char c; read_all(in, &c, 1);) {
        if (c == 'q') {
          std::ofstream f(record_);
          for (const auto& r : server.received())
            f << json{{"method", r.method}, {"path", r.path}, {"body", r.body}}.dump() << "\n";
          f.close();
          ::write(out, &c, 1);
          return 0;
        }
        server.set_mode(c == 'u' ? Mode::Up : c == 'd' ? Mode::Down : Mode::Slow);
        if (::write(out, &c, 1) != 1) return 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "soak: report server: %s\n", e.what());
    }
    return 1;
  }

  fs::path record_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int port_ = 0;
  Mode mode_ = Mode::Up;
  int changes_ = 0;
};

// Turns of a few scene minutes: up, down, up, slow, ...; up for the last `calm` seconds.
std::vector<std::pair<double, Mode>> server_schedule(double length, double calm, std::mt19937& rng) {
  std::uniform_real_distribution<double> turn(120.0, 600.0);
  const Mode cycle[] = {Mode::Up, Mode::Down, Mode::Up, Mode::Slow};
  std::vector<std::pair<double, Mode>> out;
  double t = 0.0;
  for (int i = 0; t < length - calm; ++i) {
    out.emplace_back(t, cycle[i % 4]);
    t += turn(rng);
  }
  out.emplace_back(length - calm, Mode::Up);
  return out;
}

// ---------------------------------------------------------------- the view stream

// Ticks the sender every 100 ms of real time and puts its frames together.
class StreamWatcher {
 public:
  StreamWatcher(const streaming::ReceiverSettings& settings) : receiver_(settings) {
    thread_ = std::thread([this] { loop(); });
  }
  ~StreamWatcher() {
    running_ = false;
    thread_.join();
  }
  std::uint16_t port() const { return receiver_.listenEndpoint().port; }
  std::uint64_t complete() const { return complete_.load(); }
  std::uint64_t ticks() const { return ticks_.load(); }
  std::uint64_t failures() const { return failures_.load(); }
  streaming::AssemblerStats stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiver_.assembler().stats();
  }

 private:
  void loop() {
    auto last_tick = Clock::now() - std::chrono::seconds(1);
    while (running_) {
      try {
        if (Clock::now() - last_tick >= std::chrono::milliseconds(100)) {
          receiver_.sendTick();
          ++ticks_;
          last_tick = Clock::now();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& r : receiver_.receive(std::chrono::milliseconds(20)))
          if (r.result.frame) ++complete_;
      } catch (const std::exception&) {
        ++failures_;
      }
    }
  }

  streaming::StreamReceiver receiver_;
  std::mutex mutex_;
  std::atomic<bool> running_{true};
  std::atomic<std::uint64_t> complete_{0}, ticks_{0}, failures_{0};
  std::thread thread_;
};

// A free UDP port on loopback (bound and let go; the sender binds it next).
int free_udp_port() {
  streaming::UdpSocket probe;
  probe.bind(streaming::Endpoint{0x7f000001u, 0});
  return probe.localEndpoint().port;
}

// ---------------------------------------------------------------- the session

struct Figures {
  long long frames = 0;
  double scene_time = 0.0;
  double wall_seconds = 0.0;
  std::size_t rss_start = 0, rss_warm = 0, rss_end = 0, rss_peak_after_warm = 0;
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Soak: a long session headless against a flapping report server, with the view stream ticking"};
  std::string scenes = "scenes";
  std::string work;
  double hours = 2.0, fps = 72.0, warm_minutes = 10.0, rss_limit_mib = 4.0;
  unsigned seed = 13;
  app.add_option("--scenes", scenes, "the bundled scene directory (holding session/)")->capture_default_str();
  app.add_option("--work", work, "a directory for the outbox and the script (created; default: a new temporary one)");
  app.add_option("--hours", hours, "scene time of the session")->capture_default_str();
  app.add_option("--fps", fps, "frames per second of scene time")->capture_default_str();
  app.add_option("--warm-minutes", warm_minutes, "scene minutes after which resident memory must stay flat")
      ->capture_default_str();
  app.add_option("--rss-limit", rss_limit_mib, "MiB resident memory may grow after the warm-up")->capture_default_str();
  app.add_option("--seed", seed, "seed of the focus and server timetable")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  const double length = hours * 3600.0;
  if (work.empty()) {
    char tmpl[] = "/tmp/rehabvr-soak-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      std::perror("soak: mkdtemp");
      return 2;
    }
    work = tmpl;
  }
  fs::create_directories(work);
  std::mt19937 rng(seed);
  Figures fig;
  const auto wall_start = Clock::now();

  // First, while this process has no thread yet.
  ServerProcess server(fs::path(work) / "received.jsonl");
  fig.rss_start = resident_bytes();
  const auto schedule = server_schedule(length, 900.0, rng);

  // The launch record points the session at the server.
  const json record = {{"sessionId", "soak-0001"},
                       {"reportsUrl", server.url("/reports")},
                       {"finishedUrl", server.url("/finished")},
                       {"sessionUrl", server.url("/session")},
                       {"lang", "en-US"},
                       {"runTime", "15min"},
                       {"side", "right"},
                       {"position", "sitting"},
                       {"difficulty", "easy"},
                       {"scene", "session"}};
  host::LaunchIntent::current().set_string_extra(std::string(host::kMedicalDataExtra), record.dump());

  // The trainee: a loss of focus every 2 to 4 minutes (back 3 s later), the four steps
  // spread over the session, the last one 60 s before its end (the final report
  // leaves 5 s after it); no loss of focus after the last step.
  const double last_step = length - 60.0;
  json actions = json::array();
  std::vector<double> focus_losses;
  std::uniform_real_distribution<double> gap(120.0, 240.0);
  for (double t = gap(rng); t < last_step - 10.0; t += gap(rng)) {
    focus_losses.push_back(t);
    actions.push_back({{"at", t}, {"action", "focus"}, {"focused", false}});
    actions.push_back({{"at", t + 3.0}, {"action", "focus"}, {"focused", true}});
  }
  const std::pair<double, const char*> steps[] = {{length * 0.05, "OpenBox"},
                                                  {length * 0.25, "TakeBandage"},
                                                  {length * 0.5, "WrapBandage"},
                                                  {last_step, "FixBandage"}};
  for (const auto& [t, name] : steps)
    actions.push_back({{"at", t},
                       {"action", "call"},
                       {"node", "Progress_Manager"},
                       {"component", "ProgressManagerTesting"},
                       {"operation", "StepComplete"},
                       {"arg", name}});
  std::sort(actions.begin(), actions.end(),
            [](const json& a, const json& b) { return a["at"].get<double>() < b["at"].get<double>(); });
  const fs::path script_file = fs::path(work) / "trainee.json";
  std::ofstream(script_file) << json{{"actions", actions}}.dump(1);

  host::Registry registry;
  register_all_components(registry);
  host::WorldSettings settings;
  settings.frame_duration = 1.0 / fps;
  settings.scene_directory = (fs::path(scenes) / "session").string();
  host::World world(&registry, settings);

  std::size_t error_lines = 0;
  std::map<std::string, std::size_t> expected_errors;
  std::vector<std::string> unexpected_errors;
  const std::vector<std::pair<std::string, std::regex>> expected = {
      {"Error While Sending (server down)", std::regex("^Error While Sending: .*")},
  };
  std::size_t log_bytes = 0, reports_made = 0, superseded = 0, attempts = 0;
  std::vector<double> made;  // GameTime of each report made, in order
  double last_down = -1e9;   // scene time the server was last down
  const std::string made_prefix = platform::TileGameScore::SessionTimeLogLine(0.0f).substr(0, 5);
  world.log().add_sink([&](const host::LogLine& line) {
    log_bytes += sizeof(host::LogLine) + line.text.capacity();
    if (starts_with(line.text, made_prefix)) {
      ++reports_made;
      made.push_back(platform::TileGameScore::RoundGameTime(std::stof(line.text.substr(made_prefix.size()))));
    }
    if (line.text.find(") superseded by the newer ") != std::string::npos) ++superseded;
    if (line.text == "WEBREQUEST BEFORE WEBREQUEST") ++attempts;
    if (line.level != host::LogLevel::Error) return;
    ++error_lines;
    // A failed attempt is expected while the server is down (its completion can come a
    // few frames after the server is back).
    for (const auto& [label, re] : expected)
      if (line.scene_time - last_down <= 60.0 && std::regex_match(line.text, re)) {
        ++expected_errors[label];
        return;
      }
    unexpected_errors.push_back(fmt::format("[{:.3f}] {}", line.scene_time, line.text));
  });

  // The outbox pauses on a clock that follows scene time.
  const auto clock_base = Clock::now();
  host::http::Outbox::Options outbox_options;
  outbox_options.clock = [&world, clock_base] {
    return clock_base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(world.time()));
  };
  auto& channel = platform::ReportChannel::AttachOwned(world, fs::path(work) / "outbox", {}, outbox_options);

  host::input::Keyboard keyboard(world);
  world.provide<host::input::Keyboard>(&keyboard);
  host::runner::ScriptPlayer player(
      host::runner::read_script(script_file.string(), host::runner::ActionTable::standard()), world, registry,
      &keyboard);
  world.add_frame_begin([&player] { player.frame_begin(); });

  host::SceneFiles files(registry, settings.scene_directory);
  files.install(world);
  world.load_scene("session");

  // The view stream: the receiver ticks, the sender sends a frame every scene second
  // while ticks are fresh.
  const int tick_port = free_udp_port();
  streaming::ReceiverSettings rs;
  rs.listenPort = 0;
  rs.tickPort = tick_port;
  StreamWatcher watcher(rs);
  streaming::SenderSettings ss;
  ss.receiverPort = watcher.port();
  ss.senderPort = tick_port;
  std::atomic<std::uint64_t> tick_loop_lines{0};
  streaming::Sender sender(ss, &streaming::DateTimeHelper::CurrentUnixTimeMillis,
                           [&](std::string_view) { ++tick_loop_lines; });
  streaming::TickThread ticks(sender);
  std::vector<std::uint8_t> image(30'000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31u);
  image[0] = 0xFF, image[1] = 0xD8, image[2] = 0xFF;
  std::uint64_t frames_sent = 0, frames_not_sent = 0, send_failures = 0;
  std::int32_t frame_id = 1;

  // As a capture loop does: nothing is sent before the first tick.
  for (const auto until = Clock::now() + std::chrono::seconds(5); !sender.StreamingRunning() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const long long frames_per_second = std::llround(fps);
  std::size_t next_turn = 0;
  bool warm = false;
  std::vector<std::size_t> rss_samples;  // every 10 scene minutes
  while (world.time() + world.frame_duration() <= length + 1e-9 && !world.quit_requested() && !player.failed()) {
    const double next_time = world.time() + world.frame_duration();
    while (next_turn < schedule.size() && schedule[next_turn].first <= next_time)
      server.set_mode(schedule[next_turn++].second);
    if (server.mode() == Mode::Down) last_down = next_time;
    world.step();
    const long long frame = world.frame();
    if (frame % frames_per_second == 0) {
      if (sender.StreamingRunning()) {
        try {
          sender.sendImage(frame_id++, image);
          ++frames_sent;
        } catch (const std::exception&) {
          ++send_failures;
        }
      } else {
        ++frames_not_sent;
      }
    }
    if (frame % (frames_per_second * 10) == 0) {
      const std::size_t rss = resident_bytes();
      if (!warm && world.time() >= warm_minutes * 60.0) {
        warm = true;
        fig.rss_warm = rss;
      }
      if (warm) fig.rss_peak_after_warm = std::max(fig.rss_peak_after_warm, rss);
      if (frame % (frames_per_second * 600) == 0) rss_samples.push_back(rss);
    }
  }
  fig.frames = world.frame();
  fig.scene_time = world.time();
  const double session_wall = std::chrono::duration<double>(Clock::now() - wall_start).count();

  // The end: what is still under way or due is given up to 30 s of real time.
  host::http::Outbox* outbox = channel.outbox();
  const auto drain_until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < drain_until && (channel.http().pending() > 0 || (outbox && outbox->size() > 0))) {
    channel.http().poll();
    if (outbox) outbox->tick();
    channel.http().wait(std::chrono::milliseconds(20));
  }
  const std::size_t waiting = outbox ? outbox->size() : 0, held = outbox ? outbox->held().size() : 0;
  ticks.stop();
  fig.rss_end = resident_bytes();
  fig.rss_peak_after_warm = std::max(fig.rss_peak_after_warm, fig.rss_end);
  fig.wall_seconds = std::chrono::duration<double>(Clock::now() - wall_start).count();
  const auto stream = watcher.stats();

  // ------------------------------------------------------------ checks
  std::vector<std::string> failures;
  const auto received = server.finish();
  std::vector<double> arrived;  // GameTime of each report, in order of arrival
  std::vector<std::string> bodies;
  std::size_t notices = 0, after_notice = 0, undecodable = 0;
  for (const auto& r : received) {
    if (r.method == "PUT" && r.path == "/finished") {
      ++notices;
      continue;
    }
    if (notices > 0) ++after_notice;
    try {
      const json envelope = json::parse(r.body);
      const json score = json::parse(envelope.at("reportData").get<std::string>());
      arrived.push_back(score.at("GameTime").get<double>());
      bodies.push_back(r.body);
    } catch (const std::exception&) {
      ++undecodable;
    }
  }
  // Delivery is at least once: the same report may come twice in a row, byte for byte.
  std::size_t distinct = 0, repeated = 0;
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    if (i > 0 && bodies[i] == bodies[i - 1]) {
      ++repeated;
      continue;
    }
    ++distinct;
    if (std::find(made.begin(), made.end(), arrived[i]) == made.end())
      failures.push_back(fmt::format("report {} (GameTime {}) was never made", i + 1, arrived[i]));
    if (i > 0 && arrived[i] <= arrived[i - 1])
      failures.push_back(fmt::format("report {} (GameTime {}) arrived after a newer one (GameTime {})", i + 1,
                                     arrived[i], arrived[i - 1]));
  }
  if (made.empty() || arrived.empty() || arrived.back() != made.back())
    failures.push_back(fmt::format("the last report to arrive is not the final one (GameTime {}, the final one {})",
                                   arrived.empty() ? -1.0 : arrived.back(), made.empty() ? -1.0 : made.back()));
  if (notices != 1) failures.push_back(fmt::format("{} finished notices arrived, expected 1", notices));
  if (after_notice > 0) failures.push_back(fmt::format("{} reports arrived after the finished notice", after_notice));
  if (undecodable > 0) failures.push_back(fmt::format("{} report bodies did not decode", undecodable));
  if (reports_made != focus_losses.size() + 1)
    failures.push_back(fmt::format("{} reports were made, expected {} (one per loss of focus and the final one)",
                                   reports_made, focus_losses.size() + 1));
  if (distinct + superseded != reports_made)
    failures.push_back(
        fmt::format("{} reports made, but {} arrived and {} were superseded", reports_made, distinct, superseded));
  if (waiting != 0 || held != 0)
    failures.push_back(fmt::format("the outbox still holds {} waiting and {} kept aside", waiting, held));
  if (!warm) failures.push_back("the session ended before the warm-up");
  // Growth: the end (after the drain) against the warm-up; the peak is shown beside it.
  const double growth = static_cast<double>(fig.rss_end) - static_cast<double>(fig.rss_warm);
  if (warm && growth > rss_limit_mib * 1024 * 1024)
    failures.push_back(fmt::format("resident memory grew by {:.1f} MiB after the warm-up (limit {:.1f} MiB)",
                                   mib(growth), rss_limit_mib));
  for (const auto& e : unexpected_errors) failures.push_back("unexpected error line: " + e);
  if (player.failed()) failures.push_back("the trainee script failed");
  if (frames_sent == 0 || watcher.complete() * 100 < frames_sent * 95)
    failures.push_back(fmt::format("the view stream delivered {} of {} frames sent", watcher.complete(), frames_sent));

  // ------------------------------------------------------------ figures
  const double hours_after_warm = (fig.scene_time - warm_minutes * 60.0) / 3600.0;
  std::printf(
      "soak: %lld frames, %.1f s of scene time (%.2f h at %.0f fps) in %.1f s of wall time (session %.1f s, %.0fx real "
      "time)\n",
      fig.frames, fig.scene_time, fig.scene_time / 3600.0, fps, fig.wall_seconds, session_wall,
      fig.scene_time / std::max(session_wall, 1e-9));
  std::printf("soak: report server: %d changes of mode over %zu turns (up, down, slow), up for the last 15 min\n",
              server.changes(), schedule.size());
  std::printf(
      "soak: %zu losses of focus; reports made %zu, attempts %zu, arrived %zu (%zu distinct, %zu repeated), superseded "
      "%zu; "
      "finished notices %zu; outbox left %zu waiting, %zu kept aside\n",
      focus_losses.size(), reports_made, attempts, arrived.size(), distinct, repeated, superseded, notices, waiting,
      held);
  std::printf(
      "soak: view stream: %llu frames sent, %llu skipped (no fresh tick), %llu send failures; receiver %llu complete, "
      "%llu incomplete, %llu invalid, %llu ticks; tick loop lines %llu\n",
      static_cast<unsigned long long>(frames_sent), static_cast<unsigned long long>(frames_not_sent),
      static_cast<unsigned long long>(send_failures), static_cast<unsigned long long>(watcher.complete()),
      static_cast<unsigned long long>(stream.framesIncomplete), static_cast<unsigned long long>(stream.invalid),
      static_cast<unsigned long long>(watcher.ticks()), static_cast<unsigned long long>(tick_loop_lines.load()));
  std::printf(
      "soak: resident memory: start %.1f MiB, after %.0f scene minutes %.1f MiB, end %.1f MiB, peak after warm-up %.1f "
      "MiB "
      "(growth %.2f MiB, %.0f bytes per scene hour)\n",
      mib(fig.rss_start), warm_minutes, mib(fig.rss_warm), mib(fig.rss_end), mib(fig.rss_peak_after_warm), mib(growth),
      hours_after_warm > 0 ? growth / hours_after_warm : 0.0);
  std::string samples;
  for (std::size_t r : rss_samples)
    samples += fmt::format("{}{:.1f}", samples.empty() ? "" : " ", mib(static_cast<double>(r)));
  std::printf("soak: resident memory every 10 scene minutes (MiB): %s\n", samples.c_str());
  std::printf("soak: log: %zu lines kept in memory, about %zu bytes (%.0f bytes per scene hour)\n",
              world.log().lines().size(), log_bytes,
              static_cast<double>(log_bytes) / std::max(fig.scene_time / 3600.0, 1e-9));
  std::string errs;
  for (const auto& [label, n] : expected_errors) errs += fmt::format("{}{} x{}", errs.empty() ? "" : ", ", label, n);
  std::printf("soak: error lines: %zu (expected: %s; unexpected: %zu)\n", error_lines,
              errs.empty() ? "none" : errs.c_str(), unexpected_errors.size());
  std::printf("soak: work directory %s\n", work.c_str());
  for (const auto& f : failures) std::printf("soak: FAILED: %s\n", f.c_str());
  std::printf("soak: %s\n", failures.empty() ? "passed" : "failed");
  std::fflush(stdout);
  world.shutdown();
  return failures.empty() ? 0 : 1;
}
