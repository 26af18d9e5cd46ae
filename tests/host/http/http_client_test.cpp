// The HTTP client against a real server on loopback.
#include "host/http/http_client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "http_test_support.hpp"

namespace rehabvr::host::http {
namespace {

using namespace std::chrono_literals;
using rehabvr::testing::deliver;
using rehabvr::testing::LoopbackServer;
using rehabvr::testing::RefusingPort;

// Checks how the HTTP client gets from send() to the completion, against a loopback server or a
// port that refuses. A transfer runs without blocking the test, and its completion runs on the
// test's own thread, through deliver() or send_and_wait(), so the lambdas can write to captured
// locals without a lock. An error status still counts as completed; a refusal, a time-out or an
// unsupported scheme comes back with completed false and a curl code.
Request json(std::string method, std::string url, std::string body) {
  return Request{std::move(method), std::move(url), {{"Content-Type", "application/json"}}, std::move(body)};
}

TEST(HttpClient, SendsMethodHeadersAndBodyExactly) {
  LoopbackServer server;
  HttpClient client;
  // Twenty bytes that a lossy path would change: a JSON escape kept as six ASCII characters, the
  // raw bytes C4 8D, and a zero byte before "end". The zero byte is built by count, because a
  // string made from a plain literal would stop there.
  const std::string body = std::string("{\"a\":\"\\u010d\"}") + "\xC4\x8D" + std::string(1, '\0') + "end";
  struct Case {
    std::string method;
    std::string path;
  };
  for (const Case& c : {Case{"POST", "/reports/1"}, Case{"PUT", "/finished"}}) {
    std::vector<Response> got;
    client.send(json(c.method, server.url(c.path), body), [&](const Response& r) { got.push_back(r); });
    ASSERT_EQ(deliver(client, 1), 1u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].completed);
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].body, "{\"ok\":true}");
    // Both cases share one server, so the newest entry is the one from this round.
    const auto r = server.received().back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
    // header() gives an empty string for an absent name, so this passes when no Expect header was
    // sent.
    EXPECT_EQ(r.header("Expect"), "");
  }
}

TEST(HttpClient, CompletionRunsOnlyInPollOnTheCallingThread) {
  LoopbackServer server;
  HttpClient client;
  int calls = 0;
  std::thread::id where;
  client.send(json("POST", server.url(), "{}"), [&](const Response&) {
    ++calls;
    where = std::this_thread::get_id();
  });
  ASSERT_TRUE(client.wait(10s));  // finished, queued
  EXPECT_EQ(calls, 0);
  // A finished transfer still counts as pending until poll() has run its completion.
  EXPECT_EQ(client.pending(), 1u);
  EXPECT_EQ(client.poll(), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(client.pending(), 0u);
  EXPECT_EQ(client.poll(), 0u);
}

TEST(HttpClient, ErrorStatusIsAnAnswerNotATransportFailure) {
  LoopbackServer server;
  server.answer_with({{500, "server broke", 0ms}});
  HttpClient client;
  Response got;
  client.send(json("POST", server.url(), "x"), [&](const Response& r) { got = r; });
  ASSERT_EQ(deliver(client, 1), 1u);
  EXPECT_TRUE(got.completed);
  EXPECT_EQ(got.status, 500);
  EXPECT_EQ(got.body, "server broke");
}

TEST(HttpClient, RefusedConnectionIsATransportFailure) {
  RefusingPort down;
  HttpClient client;
  Response got;
  // Starts as true, so the later check fails unless the completion really overwrote it.
  got.completed = true;
  client.send(json("POST", down.url(), "x"), [&](const Response& r) { got = r; });
  ASSERT_EQ(deliver(client, 1), 1u);
  EXPECT_FALSE(got.completed);
  EXPECT_EQ(got.curl_code, 7);  // could not connect
  EXPECT_FALSE(got.error.empty());
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  // A launch record could name any URL; a file:// or similar one must never be written to.
  const auto target = std::filesystem::temp_directory_path() / ("rehabvr-http-" + std::to_string(::getpid()));
  // A leftover from an earlier process with the same id would make the last check fail wrongly.
  std::filesystem::remove(target);
  HttpClient client;
  Response got;
  got.completed = true;
  client.send(json("PUT", "file://" + target.string(), "overwritten"), [&](const Response& r) { got = r; });
  ASSERT_EQ(deliver(client, 1), 1u);
  EXPECT_FALSE(got.completed);
  EXPECT_EQ(got.curl_code, 1);  // unsupported protocol
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(HttpClient, SendAndWaitDeliversAFastAnswerBeforeReturning) {
  LoopbackServer server;
  HttpClient client;
  // An earlier transfer's completion is delivered first, in order.
  std::vector<std::string> order;
  client.send(json("POST", server.url("/first"), "1"), [&](const Response&) { order.push_back("first"); });
  // Neither wait polls, so the first completion stays queued and send_and_wait() has to run it
  // ahead of its own.
  ASSERT_TRUE(server.wait_for(1));
  ASSERT_TRUE(client.wait(10s));
  const bool finished = client.send_and_wait(
      json("POST", server.url("/second"), "2"), [&](const Response&) { order.push_back("second"); }, 10s);
  EXPECT_TRUE(finished);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(client.pending(), 0u);
}

TEST(HttpClient, SendAndWaitGivesUpAfterItsBoundAndTheAnswerStillArrives) {
  LoopbackServer server;
  // The answer is held for 3 s against a bound of 150 ms, so the call must return with the
  // transfer still open.
  server.answer_with({{200, "late", 3s}});
  HttpClient client;
  std::vector<Response> got;
  const auto t0 = std::chrono::steady_clock::now();
  const bool finished = client.send_and_wait(
      json("POST", server.url(), "x"), [&](const Response& r) { got.push_back(r); }, 150ms);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(finished);
  EXPECT_GE(waited, 150ms);
  // Well before the answer, with room for a sanitized build on a busy machine.
  EXPECT_LT(waited, 2s);
  EXPECT_TRUE(got.empty());
  // Giving up does not cancel the transfer: its completion still runs in a later poll, so what it
  // captures must outlive the call.
  ASSERT_EQ(deliver(client, 1), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "late");
}

TEST(HttpClient, TransfersRunSideBySide) {
  LoopbackServer server;
  server.answer_with({{200, "slow", 600ms}, {200, "fast", 0ms}});
  HttpClient client;
  std::vector<std::string> order;
  client.send(json("POST", server.url("/slow"), "a"), [&](const Response& r) { order.push_back(r.body); });
  // Answers are handed out in order of arrival. Without this wait /fast could arrive first and
  // take the 600 ms answer.
  ASSERT_TRUE(server.wait_for(1));
  client.send(json("PUT", server.url("/fast"), "b"), [&](const Response& r) { order.push_back(r.body); });
  ASSERT_EQ(deliver(client, 2), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(HttpClient, TimeOutIsATransportFailure) {
  LoopbackServer server;
  server.answer_with({{200, "too late", 2s}});
  HttpClient client(HttpClient::Options{200ms, 200ms});
  Response got;
  got.completed = true;
  client.send(json("POST", server.url(), "x"), [&](const Response& r) { got = r; });
  ASSERT_EQ(deliver(client, 1), 1u);
  EXPECT_FALSE(got.completed);
  EXPECT_EQ(got.curl_code, 28);
}

TEST(HttpClient, DestroyingWithATransferUnderWayReturnsPromptly) {
  LoopbackServer server;
  server.answer_with({{200, "never read", 5s}});
  bool called = false;
  // Held in an optional so that reset() can run the destructor at a chosen moment and be timed.
  std::optional<HttpClient> client(std::in_place);
  client->send(json("POST", server.url(), "x"), [&](const Response&) { called = true; });
  ASSERT_TRUE(server.wait_for(1));
  const auto t0 = std::chrono::steady_clock::now();
  client.reset();
  const auto took = std::chrono::steady_clock::now() - t0;
  // The unfinished transfer's completion is dropped, not run by the destructor. The 2 s limit is
  // well under the 5 s answer, so waiting for that answer would show.
  EXPECT_FALSE(called);
  EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace rehabvr::host::http
