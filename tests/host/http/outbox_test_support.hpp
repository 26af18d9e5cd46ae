#pragma once
// What the outbox tests share: the requests the report client makes, what the
// server saw of them, the files and log lines an outbox leaves, and an outbox's
// parts (directory, clock, log, HTTP client) on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/http/outbox.hpp"
#include "http_test_support.hpp"

namespace rehabvr::host::http::outbox_test {

using namespace std::chrono_literals;
using rehabvr::testing::deliver;
using rehabvr::testing::LoopbackServer;
using rehabvr::testing::ManualClock;
using rehabvr::testing::RawReplyServer;
using rehabvr::testing::RefusingPort;
using rehabvr::testing::TempDir;
namespace fs = std::filesystem;

inline Request post(const std::string& url, const std::string& body) {
  return Request{"POST", url, {{"Content-Type", "application/json"}}, body};
}
// The finished notice as the report client sends it.
inline Request notice(const std::string& url) {
  return Request{"PUT", url, {{"Content-Type", "application/json"}}, "{\"completed\":true}"};
}

// "METHOD body" of every request the server received, in order.
inline std::vector<std::string> seen(const LoopbackServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.received()) out.push_back(r.method + " " + r.body);
  return out;
}

inline std::size_t files_ending_in(const fs::path& dir, const std::string& suffix) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().ends_with(suffix);
  return n;
}

// Whether a line of the log (of the level, when given) contains `part`.
inline bool mentions(const Log& log, const std::string& part, std::optional<LogLevel> level = std::nullopt) {
  for (const auto& l : log.lines())
    if ((!level || l.level == *level) && l.text.find(part) != std::string::npos) return true;
  return false;
}

// An outbox's parts, with pauses of 2 s doubling up to 300 s on the manual clock.
struct OutboxFixture : ::testing::Test {
  TempDir dir;
  ManualClock clock;
  Log log;
  HttpClient http;
  Outbox::Options options() { return Outbox::Options{.first_pause = 2s, .max_pause = 300s, .clock = clock.function()}; }
};

}  // namespace rehabvr::host::http::outbox_test
