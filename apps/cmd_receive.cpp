// `rehabvr receive`: the development report receiver, run beside a session
// instead of the clinic's server.
#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "cli_support.hpp"
#include "commands.hpp"
#include "tools/report_receiver.hpp"

namespace rehabvr::cli {

namespace {

struct ReceiveOptions {
  int port = 8765;
  std::string out = "received-reports";
  int count = 0;
};

int run_receiver(const ReceiveOptions& o) {
  // SIGINT and SIGTERM are taken synchronously by this thread; the receiver's
  // threads, started below, inherit the blocked mask.
  // A signal that is ignored (as SIGINT is for a background job) would be
  // dropped instead of waiting to be taken: the default action is restored
  // first, and never runs, as the signals stay blocked.
  struct sigaction deflt {
  }, old_int{}, old_term{};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  sigaction(SIGINT, &deflt, &old_int);
  sigaction(SIGTERM, &deflt, &old_term);

  std::atomic<int> seen{0};
  int code = 0;
  try {
    tools::ReportReceiver receiver({o.port, o.out}, [&](const tools::ReceivedEvent& e) {
      std::fputs(tools::FormatEvent(e).c_str(), stdout);
      std::fputs("\n", stdout);
      std::fflush(stdout);
      ++seen;
    });
    std::printf("Receiving on %s (reports: POST, finished notices: PUT, any path); storing in %s\n",
                receiver.url("/").c_str(), o.out.c_str());
    std::printf("In a launch record: \"reportsUrl\": \"%s\", \"finishedUrl\": \"%s\"\n",
                receiver.url("/reports").c_str(), receiver.url("/finished").c_str());
    if (o.count > 0)
      std::printf("Stopping after %d request(s).\n", o.count);
    else
      std::printf("Press Ctrl-C to stop.\n");
    std::fflush(stdout);
    const timespec tick{0, 100'000'000};
    for (;;) {
      if (o.count > 0 && seen.load() >= o.count) break;
      const int sig = sigtimedwait(&stop_signals, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) break;
    }
    receiver.stop();
    std::printf("Stopped after %d request(s).\n", seen.load());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rehabvr receive: %s\n", e.what());
    code = kExitFailure;
  }
  std::fflush(stdout);
  // A second Ctrl-C that came meanwhile is taken here, not at the unblocking.
  const timespec none{0, 0};
  while (sigtimedwait(&stop_signals, nullptr, &none) > 0) {
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return code;
}

}  // namespace

void add_receive_command(CLI::App& app) {
  auto opts = std::make_shared<ReceiveOptions>();
  auto* cmd = app.add_subcommand(
      "receive",
      "Development report receiver: answers 200 to every report (POST) and finished notice (PUT), prints them "
      "decoded and stores them as files");
  cmd->footer(exit_status_help("stopped after --count requests or by Ctrl-C",
                               "the port cannot be taken or the directory written", "bad arguments"));
  cmd->add_option("--port", opts->port, "Loopback port to listen on (0: any free port)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--out", opts->out, "Directory for the received requests")->capture_default_str();
  cmd->add_option("--count", opts->count,
                  "Stop after N received requests (a report and a finished notice are two); 0: until Ctrl-C")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd->callback([opts] {
    if (const int code = run_receiver(*opts); code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace rehabvr::cli
