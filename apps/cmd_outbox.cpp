// `rehabvr outbox [--outbox DIR] list|send ID|drop ID`: what waits in the
// outbox of the session platform, and sending or dropping one request by hand.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "commands.hpp"
#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "host/log.hpp"

namespace rehabvr::cli {

namespace {

namespace http = host::http;
namespace fs = std::filesystem;

// Registers the outbox subcommand and carries out its three actions on one directory. Parsing
// fills an OutboxArgs shared with the callback, and run checks the id and the directory first, so
// bad input returns before a client or an Outbox is built. Listing and dropping finish at once.
// Sending installs an observer, drives the client until that observer hears of the chosen request,
// and turns the outcome into the exit status.
struct OutboxArgs {
  std::string dir;
  std::string action;
  std::string id;
};

std::string made_text(std::chrono::system_clock::time_point t) {
  // A creation time equal to the clock's epoch counts as unknown: it prints "?" instead of
  // 1970-01-01 00:00:00 UTC.
  if (t.time_since_epoch().count() == 0) return "?";
  // Without the floor to whole seconds, %S would also print the clock's fraction of a second.
  return fmt::format("{:%Y-%m-%d %H:%M:%S} UTC", std::chrono::floor<std::chrono::seconds>(t));
}

void print_entry(const char* state, const http::Outbox::Entry& e) {
  // The temporary strings behind these c_str() pointers live until the whole printf statement
  // ends, so they must stay inside the call.
  std::printf("%s %s  %s %s  %zu bytes  made %s%s\n", state, e.id.c_str(), e.request.method.c_str(),
              e.request.url.c_str(), e.request.body.size(), made_text(e.created).c_str(),
              e.order.session.empty() ? "" : ("  (" + e.order.session + ")").c_str());
}

// Remembers the outcome of the attempts made while the tool runs.
struct Outcomes : http::Outbox::Observer {
  std::string id;
  bool done = false;
  // Only a starting value: it means nothing until done is true, so readers test done first.
  http::Outbox::Outcome outcome = http::Outbox::Outcome::Retry;
  void before_attempt(const http::Outbox::Entry&) override {}
  void after_attempt(const http::Outbox::Entry& e, const http::Response&, http::Outbox::Outcome o) override {
    // Attempts at other requests must not end the wait in run or set its exit status.
    if (e.id != id) return;
    done = true;
    outcome = o;
  }
};

int run(const OutboxArgs& a) {
  const fs::path dir = a.dir.empty() ? http::Outbox::default_directory() : fs::path(a.dir);
  if ((a.action == "send" || a.action == "drop") && a.id.empty()) {
    std::fprintf(stderr, "rehabvr outbox: %s needs the id of a request (see rehabvr outbox list)\n", a.action.c_str());
    return kExitBadInput;
  }
  if (a.action == "list" && !a.id.empty()) {
    std::fprintf(stderr, "rehabvr outbox: list takes no id\n");
    return kExitBadInput;
  }
  std::error_code ec;
  // With the error code argument a failed lookup gives false instead of throwing, so it takes the
  // same path as a missing directory.
  if (!fs::is_directory(dir, ec)) {
    if (a.action == "list") {
      std::printf("Outbox %s: does not exist, nothing waits\n", dir.string().c_str());
      return kExitOk;
    }
    std::fprintf(stderr, "rehabvr outbox: there is no outbox directory %s\n", dir.string().c_str());
    return kExitBadInput;
  }

  host::Log log;
  log.add_sink([](const host::LogLine& l) {
    std::printf("%s: %s\n", std::string(host::to_string(l.level)).c_str(), l.text.c_str());
  });
  http::HttpClient client(http::HttpClient::Options{std::chrono::seconds(30), std::chrono::seconds(10)});
  http::Outbox::Options options;
  // Listing and dropping share this Outbox, so they must not set off deliveries either.
  options.resend = false;  // only what is asked for is sent
  http::Outbox outbox(client, log, dir, options);

  if (a.action == "list") {
    const auto waiting = outbox.entries();
    const auto kept = outbox.held();
    std::printf("Outbox %s: %zu waiting, %zu kept aside\n", dir.string().c_str(), waiting.size(), kept.size());
    for (const auto& e : waiting) print_entry("waiting   ", e);
    for (const auto& e : kept) print_entry("kept aside", e);
    return kExitOk;
  }
  if (a.action == "drop") {
    if (!outbox.drop(a.id)) {
      std::fprintf(stderr, "rehabvr outbox: no request %s in %s\n", a.id.c_str(), dir.string().c_str());
      return kExitBadInput;
    }
    return kExitOk;
  }
  // send
  auto outcomes = std::make_shared<Outcomes>();
  outcomes->id = a.id;
  // The observer goes in before send_now, so that an attempt that ends early is still recorded.
  outbox.set_observer(outcomes);
  if (!outbox.send_now(a.id)) {
    std::fprintf(stderr, "rehabvr outbox: no request %s that can be sent in %s\n", a.id.c_str(), dir.string().c_str());
    return kExitBadInput;
  }
  // The in_flight test ends the loop when nothing is left to wait for, even if the observer was
  // never told of an outcome.
  while (!outcomes->done && outbox.in_flight() > 0) {
    client.wait(std::chrono::seconds(1));
    client.poll();
  }
  if (outcomes->done && outcomes->outcome == http::Outbox::Outcome::Delivered) {
    std::printf("%s delivered\n", a.id.c_str());
    return kExitOk;
  }
  std::printf("%s not delivered (see the lines above)\n", a.id.c_str());
  return kExitFailure;
}

}  // namespace

void add_outbox_command(CLI::App& app) {
  // The options write into this object and the callback reads it after this function has returned,
  // hence the shared ownership.
  auto args = std::make_shared<OutboxArgs>();
  auto* cmd = app.add_subcommand("outbox", "Show, send or drop the requests waiting in the outbox");
  cmd->footer(
      "list: every request waiting to be sent and every one kept aside (redirected, or not delivered\n"
      "within the retry horizon), with its id. send ID: one attempt now, whatever its pause and the\n"
      "requests before it (one kept aside is taken back first). drop ID: removes it, unsent.\n"
      "Do not use it on the outbox of a session that is running. Details: docs/reporting.md.\n" +
      exit_status_help("done (send: delivered)", "not delivered", "bad input or no such request"));
  cmd->add_option("--outbox", args->dir, "Outbox directory (default: the per-user outbox)")->type_name("DIR");
  // This check lets run treat whatever is neither list nor drop as send.
  cmd->add_option("ACTION", args->action, "list, send or drop")
      ->required()
      ->check(CLI::IsMember({"list", "send", "drop"}));
  cmd->add_option("ID", args->id, "Id of the request (send, drop)");
  cmd->callback([args] { run_subcommand("outbox", [&] { return run(*args); }); });
}

}  // namespace rehabvr::cli
