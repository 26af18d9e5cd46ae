// The bundled demo session (scenes/demo/WoundDressing with its trainee script)
// run headless by the session runner, the way `rehabvr run` runs it, against the
// development report receiver on a loopback port: the decoded report carries the
// missed gauze step as the one mistake, the optional pulse check as avoided, the
// session time and the success rate; the finished notice follows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"
#include "tools/report_receiver.hpp"

namespace rehabvr::testing::gated {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDemoDir = std::string(REHABVR_SCENES_DIR) + "/demo";

using rehabvr::test_support::TempDir;

struct Events {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<tools::ReceivedEvent> list;
  tools::ReportReceiver::Callback callback() {
    return [this](const tools::ReceivedEvent& e) {
      std::lock_guard lock(mutex);
      list.push_back(e);
      cv.notify_all();
    };
  }
  // Waits (real time, at most 10 s) until n requests are in.
  std::vector<tools::ReceivedEvent> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return list.size() >= n; });
    return list;
  }
};

TEST(DemoSession, ReportListsTheMissedStepAndCountsTheOptionalOne) {
  TempDir tmp;
  Events events;
  tools::ReportReceiver receiver({0, tmp.path() / "received"}, events.callback());

  // The launch record: English, ten minutes, pointing at the receiver.
  const fs::path launch = tmp.path() / "launch.json";
  {
    std::ofstream out(launch);
    out << json{{"sessionId", "demo-test"},
                {"reportsUrl", receiver.url("/reports")},
                {"sessionUrl", receiver.url("/session")},
                {"finishedUrl", receiver.url("/finished")},
                {"scene", "WoundDressing"},
                {"side", "right"},
                {"position", "sitting"},
                {"lang", "en-US"},
                {"diagnosis", ""},
                {"difficulty", "easy"},
                {"runTime", "10min"}}
               .dump();
  }

  host::Registry registry;
  register_all_components(registry);
  host::runner::RunOptions o;
  o.scene = "WoundDressing";
  o.scenes_dir = kDemoDir;
  o.script_file = kDemoDir + "/WoundDressing/trainee.json";
  o.launch_file = launch.string();
  o.outbox_dir = (tmp.path() / "outbox").string();
  host::runner::SessionRunner session(registry, o);
  std::ostringstream log_out, err_out;
  session.set_output(log_out, err_out);
  ASSERT_EQ(session.prepare(), 0) << err_out.str();

  std::vector<host::TraceEvent> trace;
  std::vector<std::string> hand_story;
  session.world().set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "gate" || e.kind == "optional_step") trace.push_back(e);
    if (e.kind == "grab" || e.kind == "release" || e.kind == "snap")
      hand_story.push_back(e.kind + " " + e.data.value("object", "") + " " + e.data.value("hand", ""));
  });
  while (session.step()) {
  }
  EXPECT_TRUE(session.world().quit_requested()) << "the script's quit ends the run";
  // The hands: the scissors pinched out of the case and snapped onto the tray, the
  // gauze pack held by the left hand and let fall onto the shelf.
  EXPECT_EQ(hand_story, (std::vector<std::string>{"grab Scissors Right", "grab GauzePack Left",
                                                  "release GauzePack Left", "snap Scissors Right"}));
  if (host::SceneNode* scissors = session.world().find_path("Table/Tray/Scissors")) {
    EXPECT_NEAR(glm::distance(scissors->position(), host::Vec3(0.4f, 1.0f, 0.6f)), 0.0f, 1e-4f)
        << "on the tray's highlight";
  } else {
    ADD_FAILURE() << "the scissors are not in the tray's zone";
  }
  if (host::SceneNode* pack = session.world().find_path("GauzePack")) {
    EXPECT_NEAR(pack->position().y, 0.93f, 0.01f) << "resting on the shelf";
    EXPECT_NEAR(pack->position().x, -0.3f, 0.01f);
  } else {
    ADD_FAILURE() << "the gauze pack is gone";
  }
  // The outbox sends the finished notice only once the report was answered, and it
  // hears the answer on the main thread: finish() waits for both transfers.
  const double end_time = session.world().time();
  EXPECT_EQ(session.finish(), 0) << err_out.str();
  const auto received = events.wait_for(2);
  EXPECT_EQ(session.world().log().texts(host::LogLevel::Error), std::vector<std::string>{}) << log_out.str();
  EXPECT_NEAR(end_time, 40.0, 0.02);

  ASSERT_EQ(received.size(), 2u) << log_out.str();
  // The finished notice leaves right after the report without waiting for its
  // answer: the two may arrive in either order.
  const bool report_first = received[0].kind == tools::ReceivedEvent::Kind::Report;
  const tools::ReceivedEvent& report = received[report_first ? 0 : 1];
  EXPECT_EQ(report.kind, tools::ReceivedEvent::Kind::Report);
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.path, "/reports");
  ASSERT_TRUE(report.envelope && report.score) << report.error;
  EXPECT_EQ((*report.envelope)["sessionId"], "demo-test");
  const auto& score = *report.score;
  // The procedure ends at about 19 s; ApplicationEnd follows 5 s after the final clip starts.
  EXPECT_EQ(score["GameTime"], 24.0);
  EXPECT_EQ(score["successRate"], "85 %");
  ASSERT_EQ(score["Mistakes"].size(), 1u);
  const auto& record = score["Mistakes"][0];
  EXPECT_EQ(record["sceneName"], "WoundDressing");
  EXPECT_EQ(record["mistakes"], json::array({"Sterile gauze not taken from the opened drawer"}));
  EXPECT_EQ(record["correctCount"], 6) << "every step but the gauze, and the optional pulse check";
  EXPECT_EQ(record["totalCount"], 7);
  EXPECT_EQ(record["successRate"], "85 %");
  EXPECT_EQ(record["onTime"], "Stihl");

  const tools::ReceivedEvent& finished = received[report_first ? 1 : 0];
  EXPECT_EQ(finished.kind, tools::ReceivedEvent::Kind::Finished);
  EXPECT_EQ(finished.method, "PUT");
  EXPECT_EQ(finished.path, "/finished");
  EXPECT_EQ(finished.body, R"({"completed":true})");

  // How the gauze came to be missed: touched before the drawer was opened.
  std::vector<std::string> gate_story;
  int optional_reports = 0;
  for (const auto& e : trace) {
    if (e.kind == "optional_step") {
      ++optional_reports;
      EXPECT_EQ(e.data["other"], "CameraRig/TrackingSpace/RightHand/Finger2")
          << "the bandage roll passing the wrist is ignored";
      EXPECT_EQ(e.data["step"], "CheckPulse");
      continue;
    }
    std::string line = e.data["operation"].get<std::string>();
    if (e.data.contains("index")) line += " " + std::to_string(e.data["index"].get<int>());
    if (e.data.contains("completed")) line += " completed";
    if (e.data.contains("voided")) line += " voided";
    gate_story.push_back(line);
  }
  EXPECT_EQ(optional_reports, 1);
  EXPECT_EQ(gate_story, (std::vector<std::string>{"EnableStep 0", "TriggerStep 0 completed", "TriggerStep 1 voided",
                                                  "EnableStep 1", "TriggerStep 1 voided", "ClearStep"}));
}

// The scene time at which the demo's left hand lets the gauze pack go, with `extra`
// actions added to the bundled trainee script (the run ends at 14 s, before any report).
double gauze_release_time(const TempDir& tmp, const json& extra) {
  json script;
  std::ifstream(kDemoDir + "/WoundDressing/trainee.json") >> script;
  for (const auto& a : extra) script["actions"].push_back(a);
  const fs::path file = tmp.path() / "trainee.json";
  std::ofstream(file) << script.dump();

  host::Registry registry;
  register_all_components(registry);
  host::runner::RunOptions o;
  o.scene = "WoundDressing";
  o.scenes_dir = kDemoDir;
  o.script_file = file.string();
  o.outbox_dir = (tmp.path() / "outbox").string();
  o.until = 14.0;
  host::runner::SessionRunner session(registry, o);
  std::ostringstream log_out, err_out;
  session.set_output(log_out, err_out);
  EXPECT_EQ(session.prepare(), 0) << err_out.str();
  double released = -1.0;
  session.world().set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "release" && e.data.value("object", "") == "GauzePack") released = e.time;
  });
  while (session.step()) {
  }
  EXPECT_EQ(session.world().log().texts(host::LogLevel::Error), std::vector<std::string>{}) << log_out.str();
  return released;
}

TEST(DemoSession, TheRunnersFingerBlinkDuringTheGauzeHoldDoesNotDropThePack) {
  TempDir tmp;
  const double plain = gauze_release_time(tmp, json::array());
  EXPECT_NEAR(plain, 12.44, 0.02) << "the hand opens at 12.4 s";
  // The runner blinks the finger colliders while the left hand holds the pack.
  const double blinked = gauze_release_time(tmp, json::array({{{"at", 11.8},
                                                               {"action", "call"},
                                                               {"node", "Progress_Manager"},
                                                               {"component", "ProgressManagerTesting"},
                                                               {"operation", "OffOnFingerCol"}}}));
  EXPECT_DOUBLE_EQ(blinked, plain) << "let go when the hand opens, not when its fingers blink";
}

}  // namespace
}  // namespace rehabvr::testing::gated
