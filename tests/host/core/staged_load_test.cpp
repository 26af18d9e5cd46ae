// Scene loads spread over frames: the file is read and parsed on another thread, the
// new scene is built off the world a budget at a time while the old one runs on, and
// in one frame the old scene leaves and the new one enters whole; the old one is told
// and freed over the next frames. The result is the synchronous load's, frame counts
// follow from the file alone, and a later request gives up an unfinished build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "host/core/core_test_support.hpp"
#include "host/scene_file.hpp"

namespace rehabvr::host::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Lines = std::vector<std::string>;

// `roots` roots of `children` children each, every node with a Recorder; the last
// root's Holder refers to the first root's first child (resolved after every node exists).
json big_scene(int roots, int children) {
  // Needs at least one root and one child: the Holder goes into the last entry of the array, and
  // its path R0/N0 names a child. The size is roots * (children + 1) nodes with a Recorder on
  // each, plus the one Holder, so big_scene(20, 9) gives 20 * 10 = 200 nodes and 201 components.
  json nodes = json::array();
  for (int r = 0; r < roots; ++r) {
    json kids = json::array();
    for (int c = 0; c < children; ++c)
      kids.push_back({{"name", fmt::format("N{}", c)},
                      {"components", {{{"type", "Recorder"}, {"label", fmt::format("r{}n{}", r, c)}}}}});
    nodes.push_back({{"name", fmt::format("R{}", r)},
                     {"components", {{{"type", "Recorder"}, {"label", fmt::format("r{}", r)}}}},
                     {"children", kids}});
  }
  nodes.back()["components"].push_back({{"type", "Holder"}, {"spot", "R0/N0"}});
  return {{"nodes", nodes}};
}

// Walks down from the roots the world shows, so nodes of a build that is still off the world are
// not counted. A destroyed node is skipped together with its subtree, while an inactive one
// counts, since its state is not asked.
int count_nodes(const World& w) {
  int n = 0;
  // A std::function captured by reference, because the lambda has to call itself by name.
  std::function<void(const SceneNode&)> walk = [&](const SceneNode& s) {
    if (s.destroyed()) return;
    ++n;
    for (const auto& c : s.children()) walk(*c);
  };
  for (const auto& r : w.roots()) walk(*r);
  return n;
}

// The entries of the journal that end in `what` (".awake", ...), without the hub's.
Lines entries_of(const Lines& all, const std::string& what) {
  // Keeps the journal's order, which the order comparisons need. With the hub and the keeper left
  // out, the counts are those of the scene under test: a big scene gives 200 for ".awake", as its
  // Holder writes no entry.
  Lines out;
  for (const auto& s : all)
    if (s.ends_with(what) && !s.starts_with("hub.") && !s.starts_with("keeper.")) out.push_back(s);
  return out;
}

// Gives a test its own directory with two scenes, the one-node hub and the big one, and worlds
// that already run the hub. A test then requests a scene, steps the world and reads from the
// journal what the Recorders were told and in which order.
class StagedLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal belongs to no world or fixture, so entries of an earlier test in the same
    // process would be counted here too.
    journal().clear();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep tests that run side by side in separate processes
    // out of each other's files.
    dir = fs::temp_directory_path() / fmt::format("rehabvr-staged-{}-{}", getpid(), info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    write("hub", json{{"nodes", {{{"name", "Hub"}, {"components", {{{"type", "Recorder"}, {"label", "hub"}}}}}}}});
    write("big", big_scene(20, 9));  // 200 nodes, 201 components, 1 reference
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // load can open it.
  void write(const std::string& scene, const json& doc) const { std::ofstream(dir / (scene + ".json")) << doc.dump(); }
  std::uintmax_t size_of(const std::string& scene) const { return fs::file_size(dir / (scene + ".json")); }

  // Returns a world that runs the hub and has one frame behind it. The two arguments are the frame
  // budgets for building and for preparing the file; with 0 units the build takes no frames of its
  // own.
  std::unique_ptr<World> make_world(std::size_t units, std::size_t bytes_per_frame) {
    WorldSettings s;
    s.load_units_per_frame = units;
    s.load_prepare_bytes_per_frame = bytes_per_frame;
    auto w = std::make_unique<World>(&test_registry(), s);
    // Held by the fixture and not by the caller, so it outlives the world a test keeps in a local
    // variable. A second call replaces it, and the tests request nothing more from the earlier
    // world after that.
    files = std::make_unique<SceneFiles>(test_registry(), dir.string());
    files->install(*w);
    w->load_scene("hub");
    w->step();
    return w;
  }

  fs::path dir;
  std::unique_ptr<SceneFiles> files;
};

// Cuts the journal into frames by its size before each step and checks two kinds of frame. While
// the build goes on, the world must look as if nothing had been requested; in the swap frame the
// hub updates once more and the 200 Recorders awake.
TEST_F(StagedLoad, TheSceneIsBuiltOffTheWorldWhileTheOldOneRunsAndEntersWholeInOneFrame) {
  auto w = make_world(50, 0);
  journal().clear();
  AsyncOperation op = w->load_scene_async("big");
  int build_frames = 0;
  // The break in the swap frame skips the increment, so build_frames counts the frames that ended
  // without the new scene. 401 units at 50 a frame are eight full frames and one unit over, hence
  // the nine expected below. The limit of 100 ends the loop if the load never finishes.
  for (; build_frames < 100 && !op.is_done(); ++build_frames) {
    const std::size_t before = journal().size();
    w->step();
    const Lines frame(journal().begin() + static_cast<std::ptrdiff_t>(before), journal().end());
    if (op.is_done()) {
      // The swap frame: the old scene ran its frame, then the new one entered whole.
      EXPECT_EQ(std::count(frame.begin(), frame.end(), "hub.update"), 1);
      EXPECT_EQ(entries_of(frame, ".awake").size(), 200u);
      break;
    }
    SCOPED_TRACE(fmt::format("build frame {}", build_frames));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "hub.update"), 1) << "the old scene runs on";
    EXPECT_TRUE(entries_of(frame, ".awake").empty()) << "nothing of the new scene is told anything";
    EXPECT_EQ(count_nodes(*w), 1);
    EXPECT_EQ(w->find_any("R0"), nullptr);
    EXPECT_EQ(w->find_path("R0/N0"), nullptr);
    // The one component is the hub's Recorder; those already built for the new scene must not
    // count before it enters.
    EXPECT_EQ(w->component_count(), 1u);
    EXPECT_EQ(w->current_scene(), "hub");
  }
  // Fatal, because the checks below dereference nodes that exist only once the new scene is in.
  ASSERT_TRUE(op.is_done());
  // 200 nodes and 201 components at 50 units a frame: at least 9 frames to build them.
  EXPECT_GE(build_frames, 9);
  EXPECT_EQ(count_nodes(*w), 200);
  EXPECT_EQ(errors_of(*w), Lines{});
  // The Holder sits on the last root and points to a child of the first, so the reference spans
  // nodes built in different frames.
  EXPECT_EQ(w->find("R19")->get_component<Holder>()->spot.get(), w->find_path("R0/N0"));
  EXPECT_EQ(w->current_scene(), "big");
  EXPECT_EQ(w->find("Hub"), nullptr) << "the old scene left in the swap frame";
  const Lines after_swap = journal();
  w->step();
  const Lines next(journal().begin() + static_cast<std::ptrdiff_t>(after_swap.size()), journal().end());
  EXPECT_EQ(std::count(next.begin(), next.end(), "hub.update"), 0) << "nothing of the old scene runs any more";
  EXPECT_EQ(entries_of(next, ".start").size(), 200u) << "the new scene starts in the frame after the swap";
}

// Runs the same scene in two worlds and compares their journals. At 7 units a frame the 401 units
// take at least 58 frames, and a branch of 10 nodes and 10 Recorders does not fit into one, so the
// build is interrupted within branches and the order must still hold.
TEST_F(StagedLoad, TheResultAndOrderAreTheSynchronousLoads) {
  auto sync = make_world(0, 0);
  journal().clear();
  sync->load_scene("big");
  sync->step();
  const Lines expected = journal();
  journal().clear();
  auto staged = make_world(7, 0);
  journal().clear();
  AsyncOperation op = staged->load_scene_async("big");
  while (!op.is_done()) staged->step();
  // One frame more for the start entries; the synchronous side gets them from its own step after
  // load_scene.
  staged->step();
  // The same components are created, switched on and started, each kind in the same
  // order as at once (a branch switched on in a frame starts in the next one, so the
  // kinds interleave differently).
  auto only = [](const Lines& all, const std::string& what) {
    Lines out;
    // The length is checked first: the subtraction is unsigned and would wrap for an entry shorter
    // than the ending, and compare throws for a position past the end.
    for (const auto& s : all)
      if (s.size() > what.size() && s.compare(s.size() - what.size(), what.size(), what) == 0 &&
          s.rfind("hub.", 0) != 0)
        out.push_back(s);
    return out;
  };
  const Lines got = journal();
  for (const char* what : {".awake", ".on_enable", ".start"}) {
    SCOPED_TRACE(what);
    // Without this count, two empty lists would pass the comparison that follows.
    EXPECT_EQ(only(got, what).size(), 200u);  // every Recorder
    EXPECT_EQ(only(got, what), only(expected, what));
  }
}

TEST_F(StagedLoad, ALargeFileIsGivenFramesToBePreparedBeforeTheSceneIsReplaced) {
  const std::uintmax_t bytes = size_of("big");
  // The division rounds down, so the file is three full budgets and at most two bytes more. The
  // step that completes the load has already swapped the hub out when find is asked, so three
  // frames with the hub mean four steps in all.
  const std::size_t per_frame = static_cast<std::size_t>(bytes / 3);  // three frames of preparation
  // With 0 units the build adds no frames, so what is counted below is the preparation alone.
  auto w = make_world(0, per_frame);
  AsyncOperation op = w->load_scene_async("big");
  int frames_with_hub = 0;
  while (!op.is_done()) {
    w->step();
    if (w->find("Hub")) ++frames_with_hub;
  }
  EXPECT_EQ(frames_with_hub, 3) << "the hub runs on while the file is read";
  EXPECT_EQ(count_nodes(*w), 200);
  // A small file is loaded at the end of the request's frame, as before.
  AsyncOperation back = w->load_scene_async("hub");
  w->step();
  EXPECT_TRUE(back.is_done());
  EXPECT_NE(w->find("Hub"), nullptr);
}

// Two frames at 30 units build at most 60 of the 401 units, so the first load is surely unfinished
// when the second request comes. That request is tried with a small scene, with the same large
// one, and as a synchronous load.
TEST_F(StagedLoad, ALaterRequestGivesUpAnUnfinishedBuild) {
  write("small", json{{"nodes", {{{"name", "Small"}, {"components", {{{"type", "Recorder"}, {"label", "small"}}}}}}}});
  struct Case {
    const char* name;
    const char* second;  // the scene of the second request
    bool synchronous;
  };
  for (const Case& c :
       {Case{"a small scene", "small", false}, Case{"a large scene", "big", false}, Case{"at once", "small", true}}) {
    SCOPED_TRACE(c.name);
    auto w = make_world(30, 0);
    journal().clear();
    AsyncOperation first = w->load_scene_async("big");
    w->step();
    w->step();
    ASSERT_FALSE(first.is_done());
    // Stays empty in the synchronous case. The loop then waits for the first operation instead,
    // and the check after it never asks this one.
    AsyncOperation second;
    if (c.synchronous)
      w->load_scene(c.second);
    else
      second = w->load_scene_async(c.second);
    for (int i = 0; i < 100 && !(c.synchronous ? first.is_done() : second.is_done()); ++i) {
      EXPECT_FALSE(first.is_done()) << "frame " << i;
      EXPECT_NE(w->find("Hub"), nullptr) << "frame " << i << ": the old scene runs until the swap";
      w->step();
    }
    EXPECT_TRUE(first.is_done()) << "every request is done with the load that replaced it";
    EXPECT_TRUE(c.synchronous || second.is_done());
    EXPECT_EQ(w->current_scene(), c.second);
    // The std::string makes this a comparison of texts; == on two const char* would compare
    // addresses.
    EXPECT_EQ(count_nodes(*w), std::string(c.second) == "big" ? 200 : 1) << "nothing of the given-up build is left";
    EXPECT_EQ(w->component_count(), std::string(c.second) == "big" ? 201u : 1u);
    // The given-up build was never told anything; the new scene's components once each.
    const Lines awakes = entries_of(journal(), ".awake");
    EXPECT_EQ(awakes.size(), std::string(c.second) == "big" ? 200u : 1u);
    // A set drops repeats, so equal sizes mean that no component was told twice.
    EXPECT_EQ(std::set<std::string>(awakes.begin(), awakes.end()).size(), awakes.size());
    // The replaced hub is torn down in the frames after the swap. Three more are enough for its
    // single node, and its on_destroy must then be there exactly once.
    for (int i = 0; i < 3; ++i) w->step();
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "hub.on_destroy"), 1);
    EXPECT_EQ(errors_of(*w), Lines{});
  }
}

// Covers two kinds of failure: a file cut off in the middle of a node, which does not parse, and
// one that parses but holds a value of the wrong type. In both cases the operation must still end,
// or a caller waiting for is_done would wait forever.
TEST_F(StagedLoad, ABrokenFileIsLoggedOnceAndTheLoadIsDone) {
  // Written directly, since write() takes a json value and that would come out as well-formed
  // text.
  std::ofstream(dir / "broken.json") << "{\"nodes\": [ {\"name\": ";
  json doc = big_scene(3, 2);
  // Entry 1 of the nodes is R1 and its component 0 the Recorder; the error line expected below
  // names the node, the type and the field.
  doc["nodes"][1]["components"][0]["label"] = 5;
  write("wrong", doc);
  auto w = make_world(4, 0);
  AsyncOperation a = w->load_scene_async("broken");
  for (int i = 0; i < 5 && !a.is_done(); ++i) w->step();
  EXPECT_TRUE(a.is_done());
  AsyncOperation b = w->load_scene_async("wrong");
  for (int i = 0; i < 50 && !b.is_done(); ++i) w->step();
  EXPECT_TRUE(b.is_done());
  const Lines errors = errors_of(*w);
  ASSERT_EQ(errors.size(), 2u);
  // rfind from position 0 tests for a prefix; of the reason after it, one phrase is checked.
  EXPECT_EQ(errors[0].rfind("Cannot load the scene \"broken\": ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("not valid JSON"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1],
            fmt::format("Cannot load the scene \"wrong\": {}: R1: Recorder.label: expected a text, found a number",
                        (dir / "wrong.json").string()));
  EXPECT_NE(w->find("R2"), nullptr) << "what could be read is made";
}

// Reads the order of calls from one flat journal: position() gives the index of an entry and
// frame_of() the frame that wrote it. Each branch is 41 nodes and at least 41 components, 82 units
// against a budget of 20, so a scene entering piece by piece would show up as several frames of
// switching on.
TEST_F(StagedLoad, TheEnteringSceneGivesEveryComponentAwakeThenOnEnableThenAStartInALaterFrame) {
  write("deep", big_scene(2, 40));  // two roots of 40 children: each branch takes several frames
  auto w = make_world(20, 0);
  journal().clear();
  AsyncOperation op = w->load_scene_async("deep");
  std::vector<std::size_t> frame_end;  // journal size at the end of each frame
  for (int i = 0; i < 200 && !op.is_done(); ++i) {
    w->step();
    frame_end.push_back(journal().size());
    if (!op.is_done()) EXPECT_EQ(w->find_path("R0"), nullptr) << "frame " << i << ": the build is off the world";
  }
  ASSERT_TRUE(op.is_done());
  EXPECT_TRUE(w->find_path("R1/N39")->active_in_hierarchy());
  w->step();
  frame_end.push_back(journal().size());
  const Lines got = journal();
  auto frame_of = [&](std::size_t index) {
    // An entry belongs to the first frame whose end lies beyond its index. With ends {3, 3, 10},
    // index 2 is in frame 0 and index 3 in frame 2, as frame 1 wrote nothing; lower_bound would
    // put index 3 into frame 0.
    return std::upper_bound(frame_end.begin(), frame_end.end(), index) - frame_end.begin();
  };
  auto position = [&](const std::string& entry) {
    const auto it = std::find(got.begin(), got.end(), entry);
    // Not an ASSERT, because gtest's fatal checks need a function that returns void. A missing
    // entry gives got.size(), which frame_of() maps past the last frame.
    EXPECT_NE(it, got.end()) << entry;
    return static_cast<std::size_t>(it - got.begin());
  };
  std::set<long> frames_switching_on;
  for (int r = 0; r < 2; ++r)
    for (int c = -1; c < 40; ++c) {
      // c == -1 stands for the root itself, so roots go through the same checks as their children.
      const std::string label = c < 0 ? fmt::format("r{}", r) : fmt::format("r{}n{}", r, c);
      SCOPED_TRACE(label);
      const std::size_t awake = position(label + ".awake"), enable = position(label + ".on_enable"),
                        start = position(label + ".start");
      EXPECT_LT(awake, enable);
      EXPECT_LT(enable, start);
      EXPECT_GT(frame_of(start), frame_of(enable)) << "a component starts in the frame after it was switched on";
      if (c >= 0) {
        // The root must have had both its awake and its on_enable before a child gets its first
        // call.
        EXPECT_LT(position(fmt::format("r{}.on_enable", r)), awake) << "the root's components are told first";
      }
      frames_switching_on.insert(frame_of(awake));
    }
  EXPECT_EQ(frames_switching_on.size(), 1u) << "the whole scene is switched on in the swap frame";
  // With the Holder there are 83 components, so 82 + 83 = 165 units, more than eight frames of 20
  // can hold. The extra step for the starts is in frame_end as well.
  EXPECT_GE(frame_end.size(), 8u) << "82 nodes and components built at 20 units a frame";
  EXPECT_EQ(errors_of(*w), Lines{});
}

// A big scene running, with a root kept across scene changes.
class StagedTeardown : public StagedLoad {
 protected:
  // Returns a world in which the big scene has started beside a kept root, with the journal
  // emptied afterwards, so a test reads what its own requests cause. load_scene builds at once
  // whatever the budget is; units matters from the first asynchronous request on.
  std::unique_ptr<World> big_world(std::size_t units) {
    auto w = make_world(units, 0);
    w->load_scene("big");
    SceneNode& keeper = w->create_node("Keeper");
    keeper.keep_across_scene_change();
    keeper.add_component<Recorder>("keeper");
    w->step();
    journal().clear();
    return w;
  }
};

// Takes what a synchronous load tells the old scene as the expected order, then spreads the same
// teardown over frames of 50 units and compares the on_disable and on_destroy entries. The kept
// root stays first among the roots and the new scene follows it.
TEST_F(StagedTeardown, TheReplacedSceneIsToldABudgetAFrameAfterTheSwapInTheOrderOfADestructionAtOnce) {
  // What the synchronous load tells the old scene.
  Lines expected;
  {
    auto sync = big_world(0);
    sync->load_scene("hub");
    // Read without a step in between: a synchronous load has told the old scene everything before
    // it returns.
    expected = journal();
  }
  auto w = big_world(50);
  AsyncOperation op = w->load_scene_async("hub");
  w->step();  // a small scene: built and swapped in at the end of the request's frame
  ASSERT_TRUE(op.is_done());
  EXPECT_EQ(w->find("R0"), nullptr) << "the old scene left in the swap frame";
  EXPECT_NE(w->find("Hub"), nullptr);
  ASSERT_EQ(w->roots().size(), 2u);
  EXPECT_EQ(w->roots()[0]->name(), "Keeper");
  EXPECT_TRUE(entries_of(journal(), ".on_destroy").empty()) << "it is told over the frames after the swap";
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "hub.awake"), 1);
  EXPECT_TRUE(w->tearing_down());
  int frames = 0;
  // Taken after the swap frame, so each slice in the loop is one frame of the teardown.
  std::size_t before = journal().size();
  while (w->tearing_down() && frames < 100) {
    w->step();
    ++frames;
    const Lines frame(journal().begin() + static_cast<std::ptrdiff_t>(before), journal().end());
    before = journal().size();
    // At 50 a frame, telling the 201 components takes at least five frames; freeing 401 nodes and
    // components takes nine or more.
    EXPECT_LE(entries_of(frame, ".on_destroy").size(), 50u) << "frame " << frames;
    EXPECT_TRUE(entries_of(frame, ".update").empty()) << "frame " << frames << ": the old scene runs no more";
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "keeper.update"), 1) << "the kept root goes on";
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "hub.update"), 1) << "the new scene runs meanwhile";
  }
  EXPECT_FALSE(w->tearing_down());
  // 201 components told at 50 a frame, then 200 nodes and 201 components freed.
  EXPECT_GE(frames, 9);
  const Lines got = journal();
  for (const char* what : {".on_disable", ".on_destroy"}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(entries_of(got, what).size(), 200u);
    EXPECT_EQ(entries_of(got, what), entries_of(expected, what));
  }
  EXPECT_EQ(count_nodes(*w), 2);
  EXPECT_EQ(w->component_count(), 2u);
  EXPECT_EQ(errors_of(*w), Lines{});
}

// The scene being torn down and the one requested are both the big one, with the same labels. A
// label with two on_destroy entries would therefore show an old component told twice or a new one
// told by mistake.
TEST_F(StagedTeardown, ARequestDuringTheTeardownTellsEveryOldComponentOnce) {
  struct Case {
    const char* name;
    bool synchronous;  // load_scene between frames instead of a second load_scene_async
  };
  for (const Case& c : {Case{"async", false}, Case{"sync", true}}) {
    SCOPED_TRACE(c.name);
    auto w = big_world(30);
    AsyncOperation first = w->load_scene_async("hub");
    w->step();
    // The first step swapped the hub in; this one tells the first part of the old scene, at most
    // 30 components.
    w->step();
    ASSERT_TRUE(first.is_done());
    ASSERT_TRUE(w->tearing_down());
    ASSERT_LT(entries_of(journal(), ".on_destroy").size(), 200u) << "the teardown is under way";
    if (c.synchronous) {
      w->load_scene("big");
      EXPECT_EQ(entries_of(journal(), ".on_destroy").size(), 200u) << "a synchronous load finishes the teardown first";
      EXPECT_NE(w->find("R19"), nullptr) << "and loads at once";
    } else {
      AsyncOperation second = w->load_scene_async("big");
      for (int i = 0; i < 200 && !second.is_done(); ++i) {
        w->step();
        if (!second.is_done()) EXPECT_NE(w->find("Hub"), nullptr) << "frame " << i;
      }
      EXPECT_TRUE(second.is_done());
    }
    // The loop waited for the second load alone, yet the first teardown must be complete here: the
    // rest of the old scene is told before the next swap is done.
    const Lines told = entries_of(journal(), ".on_destroy");
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()).size(), told.size()) << "no component is told twice";
    EXPECT_EQ(told.size(), 200u);
    EXPECT_EQ(count_nodes(*w), 201) << "the new scene and the kept root";
    EXPECT_EQ(w->find("Hub"), nullptr);
    EXPECT_EQ(errors_of(*w), Lines{});
    journal().clear();
  }
}

TEST_F(StagedTeardown, QuittingDuringABuildTellsNothingOfTheNewSceneAndQuitsTheOldOne) {
  // Not big_world: the hub is the scene that quits, and there is no kept root. As entries_of
  // leaves the hub out, the empty lists below speak of the unfinished big scene alone.
  auto w = make_world(30, 0);
  journal().clear();
  AsyncOperation op = w->load_scene_async("big");
  w->step();
  w->step();
  ASSERT_FALSE(op.is_done());
  w->shutdown();
  // As the last entry, it also shows that nothing is told anything after the hub is destroyed.
  EXPECT_EQ(journal().back(), "hub.on_destroy");
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "hub.quit"), 1) << "the old scene still ran";
  EXPECT_TRUE(entries_of(journal(), ".awake").empty());
  EXPECT_TRUE(entries_of(journal(), ".on_destroy").empty()) << "the unentered scene is never told anything";
  EXPECT_EQ(count_nodes(*w), 0);
  EXPECT_EQ(errors_of(*w), Lines{});
}

// One teardown frame of 30 units has run, so at least 170 of the 200 Recorders are still to be
// told and shutdown has to do it itself.
TEST_F(StagedTeardown, QuittingDuringTheTeardownTellsTheRestOfTheOldScene) {
  auto w = big_world(30);
  AsyncOperation op = w->load_scene_async("hub");
  w->step();
  w->step();
  ASSERT_LT(entries_of(journal(), ".on_destroy").size(), 200u);
  w->shutdown();
  EXPECT_EQ(entries_of(journal(), ".on_destroy").size(), 200u);
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "keeper.on_destroy"), 1);
  // entries_of drops the hub and the keeper, so this says nothing about their quit, just about the
  // big scene's.
  EXPECT_TRUE(entries_of(journal(), ".quit").empty()) << "the destroyed scene is not told of the quit";
}

// Sets up a clash of paths: a kept root has an R0/N0 labelled "kept", the file its own labelled
// "own". The Holder points there as a node, as a component and as the target of a hook, and it
// points once to Only, which exists just as a kept root. Both ways of loading must resolve these
// alike.
TEST_F(StagedLoad, ReferencesAndHooksFindTheScenesOwnNodesFirstAndAKeptNodeOnlyWhereItHasNone) {
  write("refs",
        json{{"nodes",
              {{{"name", "R0"},
                {"children", {{{"name", "N0"}, {"components", {{{"type", "Recorder"}, {"label", "own"}}}}}}}},
               {{"name", "User"},
                {"components",
                 {{{"type", "Holder"},
                   {"spot", "R0/N0"},
                   {"partner", {{"node", "R0/N0"}, {"component", "Recorder"}}},
                   {"score", {{"node", "Only"}, {"component", "Scorer"}}},
                   {"onFire", {{{"target", "R0/N0"}, {"component", "Recorder"}, {"operation", "Ping"}}}}}}}}}}});
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "over frames" : "at once");
    auto w = make_world(staged ? 5 : 0, 0);
    // A kept root of the same path (the runner of the scene before) and one the new scene lacks.
    SceneNode& kept = w->create_node("R0");
    kept.keep_across_scene_change();
    add_recorder(w->create_node("N0", &kept), "kept");
    SceneNode& only = w->create_node("Only");
    only.keep_across_scene_change();
    only.add_component<Scorer>();
    if (staged) {
      AsyncOperation op = w->load_scene_async("refs");
      for (int i = 0; i < 100 && !op.is_done(); ++i) w->step();
      ASSERT_TRUE(op.is_done());
    } else {
      w->load_scene("refs");
    }
    auto* user = w->find("User")->get_component<Holder>();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->spot.get(), nullptr);
    EXPECT_NE(user->spot.get(), kept.find_path("N0"));
    EXPECT_FALSE(user->spot->root().kept_across_scene_change()) << "the scene's own R0/N0";
    ASSERT_NE(user->partner.get(), nullptr);
    EXPECT_EQ(user->partner->label, "own");
    EXPECT_EQ(user->score.get(), only.get_component<Scorer>()) << "a kept node where the scene has none";
    // Emptied so that the hook's call stands alone; the label in the entry tells which of the two
    // Recorders it reached.
    journal().clear();
    user->Fire();
    EXPECT_EQ(journal(), Lines{"own.Ping"});
    EXPECT_EQ(errors_of(*w), Lines{});
  }
}

// Early is first in the file and Late last, with 150 nodes between them, so at 40 units a frame
// they are built in different frames. The search at awake still succeeds because nothing is told
// before the whole scene exists.
TEST_F(StagedLoad, AnEarlyComponentFindsALateNodeWhenItIsCreatedAndWhenItStarts) {
  json doc = big_scene(30, 4);
  doc["nodes"].insert(doc["nodes"].begin(),
                      json{{"name", "Early"}, {"components", {{{"type", "Seeker"}, {"look", "Late"}}}}});
  doc["nodes"].push_back({{"name", "Late"}});
  write("late", doc);
  for (const std::size_t units : {std::size_t{0}, std::size_t{40}}) {
    SCOPED_TRACE(units);
    auto w = make_world(units, 0);
    journal().clear();
    AsyncOperation op = w->load_scene_async("late");
    for (int i = 0; i < 100 && !op.is_done(); ++i) w->step();
    ASSERT_TRUE(op.is_done());
    w->step();
    Lines seen;
    for (const auto& e : journal())
      if (e.starts_with("Late.")) seen.push_back(e);
    EXPECT_EQ(seen, (Lines{"Late.found at awake", "Late.found at start"}));
    EXPECT_EQ(errors_of(*w), Lines{});
  }
}

// The file is read on another thread, whose timing differs from run to run. Two runs must still
// give the same events with the same data in the same frames, so a load may not finish earlier
// just because the read did.
TEST_F(StagedLoad, TheFramesOfALoadAndItsTraceFollowFromTheSceneAndTheSettingsAlone) {
  auto run = [&] {
    WorldSettings s;
    s.load_units_per_frame = 37;
    s.load_prepare_bytes_per_frame = static_cast<std::size_t>(size_of("big") / 2);
    World w(&test_registry(), s);
    SceneFiles scenes(test_registry(), dir.string());
    scenes.install(w);
    std::vector<std::string> trace;
    // Set before the first load, which is why the world is made here and not by make_world: the
    // trace then covers the synchronous load too.
    w.set_trace([&](const TraceEvent& e) { trace.push_back(fmt::format("{} {} {}", e.frame, e.kind, e.data.dump())); });
    w.load_scene("big");
    w.step();
    AsyncOperation there = w.load_scene_async("hub");
    while (!there.is_done()) w.step();
    AsyncOperation back = w.load_scene_async("big");
    while (!back.is_done()) w.step();
    w.step();
    return trace;
  };
  const auto first = run();
  const auto second = run();
  // Keeps the comparison below from passing on two empty or nearly empty traces.
  EXPECT_GT(first.size(), 400u);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace rehabvr::host::test
