// The end of a headless run: reports still under way are waited for (bounded),
// what an earlier run left in the outbox is delivered even by a run that sends
// nothing itself, and what still waits is named with its directory.
#include <gtest/gtest.h>

#include <sstream>

#include "host/http/http_client.hpp"
#include "host/http/http_test_support.hpp"
#include "host/http/outbox.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using namespace std::chrono_literals;
using rehabvr::testing::LoopbackServer;
using rehabvr::testing::RefusingPort;
namespace fs = std::filesystem;

http::Request report(const std::string& url) {
  return http::Request{"POST", url, {{"Content-Type", "application/json"}}, "{\"r\":1}"};
}

class EndWaitTest : public ::testing::Test {
 protected:
  EndWaitTest() {
    testing::register_test_components(registry);
    dir.write("scenes/rig.json", testing::kRigScene);
  }
  // The runner writes to the fixture's streams, so it must not outlive the fixture; each test
  // keeps it in a local variable, which is gone by then.
  std::unique_ptr<SessionRunner> make(double until) {
    RunOptions o;
    o.scene = "rig";
    o.scenes_dir = dir / "scenes";
    o.until = until;
    o.outbox_dir = dir / "outbox";
    auto r = std::make_unique<SessionRunner>(registry, std::move(o));
    r->set_output(out, err);
    return r;
  }
  Registry registry;
  testing::TempDir dir;
  std::ostringstream out, err;
};

TEST_F(EndWaitTest, ARunThatSendsNothingDeliversWhatAnEarlierRunLeft) {
  RefusingPort port;
  {
    // The inner scope plays the earlier run: its outbox and client are destroyed before the runner
    // opens the same directory, leaving only the stored request behind.
    Log log;
    http::HttpClient client;
    http::Outbox outbox(client, log, dir / "outbox");
    outbox.submit(report(port.url("/r")));
    ASSERT_EQ(rehabvr::testing::deliver(client, 1), 1u);
    ASSERT_EQ(outbox.size(), 1u);
  }
  // The stored request keeps its URL, so the server has to listen on the very port that refused
  // before.
  port.release();
  LoopbackServer server(port.port());
  auto r = make(0.1);
  EXPECT_EQ(r->run(), kExitOk);
  ASSERT_EQ(server.received().size(), 1u) << out.str();
  EXPECT_EQ(server.received()[0].body, "{\"r\":1}");
  EXPECT_TRUE(fs::is_empty(dir / "outbox"));
}

TEST_F(EndWaitTest, AReportMadeAtTheLastFrameIsWaitedFor) {
  LoopbackServer server;
  // The answer takes 300 ms, so the report is still under way when finish() begins; without
  // waiting, the outbox would not yet be empty at the checks.
  server.answer_with({{200, "", 300ms}});
  auto r = make(0.1);
  ASSERT_EQ(r->prepare(), kExitOk);
  while (r->step()) {
  }
  // Submitted after the last step, so no further frame can help to deliver it and finish() alone
  // has to.
  r->world().outbox().submit(report(server.url("/r")));
  EXPECT_EQ(r->finish(), kExitOk);
  EXPECT_EQ(server.received().size(), 1u);
  EXPECT_EQ(r->world().outbox().size(), 0u) << "delivered before the run ended";
  EXPECT_TRUE(fs::is_empty(dir / "outbox"));
}

TEST_F(EndWaitTest, WhatStillWaitsIsNamedWithItsDirectory) {
  RefusingPort port;
  auto r = make(0.1);
  ASSERT_EQ(r->prepare(), kExitOk);
  while (r->step()) {
  }
  r->world().outbox().submit(report(port.url("/r")));
  // A report that cannot be delivered does not change the exit status; it stays in the outbox and
  // is named in the log.
  EXPECT_EQ(r->finish(), kExitOk);
  EXPECT_EQ(r->world().outbox().size(), 1u);
  EXPECT_TRUE(r->world().log().contains("Outbox: 1 request(s) waiting and 0 kept aside in " + (dir / "outbox") +
                                        " (sent at the next start; see rehabvr outbox list)"));
}

}  // namespace
}  // namespace rehabvr::host::runner
