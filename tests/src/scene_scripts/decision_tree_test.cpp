// The yes/no decision tree from scene files: the path through its nodes, answers that
// lead nowhere, and the process-wide instance across a newcomer, destroyed trees, a
// scene change and a second World.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "scene_scripts/DecisionTree.hpp"
#include "src/triggers/trigger_scene.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::scene_scripts {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using triggers::testing::hit;
using triggers::testing::json;

// The question's name is also the label given to hit, so labels() lists the nodes in the order
// they were loaded.
json question(const std::string& name, int yes, int no) {
  return {{"name", name}, {"followingIfTrue", yes}, {"followingIfFalse", no}, {"nodeEvent", hit(name.c_str())}};
}

// q0: yes → q1, no → the empty entry 2; q1: yes → end, no → 9 (outside the list).
json tree(const std::string& node_name, const std::string& prefix = "") {
  // Four entries: index 2 is null and index 3, the end, leads back to itself on both answers. The
  // prefix keeps the labels of two trees apart when a test uses more than one.
  return {
      {"name", node_name},
      {"components", json::array({{{"type", "DecisionTree"},
                                   {"Nodes", json::array({question(prefix + "q0", 1, 2), question(prefix + "q1", 3, 9),
                                                          nullptr, question(prefix + "end", 3, 3)})}}})}};
}

// A scene file of its own, with the probe its hooks call.
std::string scene_text(json nodes) {
  // The nodes are taken by value, so adding the probe leaves the caller's array as it was.
  nodes.push_back({{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}});
  return json{{"nodes", std::move(nodes)}}.dump();
}

class DecisionTreeTest : public triggers::testing::TriggerScene {
 protected:
  DecisionTree& tree_at(const std::string& path) { return component<DecisionTree>(path); }
  // Goes through the registry by operation name and is tied to the node "Tree"; a tree under
  // another name needs its own call.
  void answer(bool yes) { world.registry()->call(tree_at("Tree"), "EvaluateAnswer", yes); }
  // Keeps the list's positions. An empty entry reads as false, so it looks the same as a question
  // not yet answered.
  std::vector<bool> passed() {
    std::vector<bool> out;
    for (const auto& n : tree_at("Tree").Nodes) out.push_back(n && n->passed);
    return out;
  }
};

TEST_F(DecisionTreeTest, StartLoadsTheFirstNodeAndAnswersLeadThroughTheTree) {
  load({tree("Tree")});
  EXPECT_THAT(labels(), ElementsAre("q0"));
  EXPECT_EQ(tree_at("Tree").active_index(), 0);
  answer(true);
  // Yes to q0 leads to index 1, yes to q1 to index 3; the empty entry 2 is never touched.
  answer(true);
  EXPECT_THAT(labels(), ElementsAre("q0", "q1", "end"));
  EXPECT_EQ(tree_at("Tree").activeNode(), &*tree_at("Tree").Nodes[3]);  // the list's own entry
  // An answer marks the node it was given on, not the node it leads to: "end" is loaded but
  // unanswered, so it stays false.
  EXPECT_THAT(passed(), ElementsAre(true, true, false, false));
  // LoadNode jumps to an index without an answer, here from 3 back to 1, and the node's event
  // fires a second time.
  world.registry()->call(tree_at("Tree"), "LoadNode", 1.0);
  EXPECT_THAT(labels(), ElementsAre("q0", "q1", "end", "q1"));
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(DecisionTreeTest, AnAnswerLeadingToAnEmptyEntryLogsWrongNodeNameAndKeepsTheNode) {
  load({tree("Tree")});
  // q0's no leads to index 2, which is inside the list but null: this is logged, and nothing is
  // thrown.
  answer(false);
  EXPECT_THAT(errors(), ElementsAre("wrong node name"));
  EXPECT_EQ(tree_at("Tree").active_index(), 0);
  EXPECT_THAT(passed(), ElementsAre(true, false, false, false));  // the entry itself is marked
  answer(true);  // the kept node can still be answered
  EXPECT_THAT(labels(), ElementsAre("q0", "q1"));
}

TEST_F(DecisionTreeTest, AnAnswerLeadingOutsideTheListIsAnAuthoringError) {
  load({tree("Tree")});
  answer(true);
  // Index 9 is beyond the four entries, so this throws, unlike the null entry, which an answer
  // only logs.
  EXPECT_THROW(answer(false), host::AuthoringError);  // q1's no leads to 9
  EXPECT_EQ(tree_at("Tree").active_index(), 1);
  EXPECT_THAT(labels(), ElementsAre("q0", "q1"));
  // The same empty entry 2 throws when LoadNode is called directly.
  EXPECT_THROW(world.registry()->call(tree_at("Tree"), "LoadNode", 2.0), host::AuthoringError);  // empty
  EXPECT_THROW(world.registry()->call(tree_at("Tree"), "LoadNode", -1.0), host::AuthoringError);
  // None of the three failures moved the tree off q1.
  EXPECT_EQ(tree_at("Tree").active_index(), 1);
}

TEST_F(DecisionTreeTest, AnAnswerBeforeAnyNodeIsLoadedIsAnAuthoringError) {
  // Only the text is loaded and the world is not stepped, so the tree exists but has no active
  // node.
  ASSERT_THAT(files.load_text(world, scene_text({tree("Tree")}), "tree.json"), IsEmpty());
  try {
    answer(true);  // start has not run yet
    ADD_FAILURE() << "no error";
  } catch (const host::AuthoringError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no node is active yet"));
  }
  // The refused answer must not mark a node as passed either.
  EXPECT_THAT(passed(), ElementsAre(false, false, false, false));
}

TEST_F(DecisionTreeTest, TheFirstTreeIsTheInstanceANewcomerIsDestroyedUntilTheFirstIsGone) {
  // The order in the array decides which tree becomes the instance. Had the newcomer started,
  // "new-q0" would appear among the labels.
  load({tree("Tree"), tree("Newcomer", "new-")});
  DecisionTree* first = &tree_at("Tree");
  EXPECT_EQ(DecisionTree::instance(), first);
  EXPECT_EQ(world.find("Newcomer"), nullptr);  // destroyed with its node, never started
  EXPECT_THAT(labels(), ElementsAre("q0"));
  EXPECT_TRUE(node("Tree").kept_across_scene_change());

  node("Tree").destroy();
  EXPECT_EQ(DecisionTree::instance(), nullptr);  // at once, not only when its memory goes
  step();
  EXPECT_EQ(DecisionTree::instance(), nullptr);

  // Built without scene_text, so this scene brings no Probe of its own. The instance is free
  // again, so this tree is kept instead of being destroyed as a newcomer.
  ASSERT_THAT(files.load_text(world, json{{"nodes", json::array({tree("Later", "later-")})}}.dump(), "later.json"),
              IsEmpty());
  step();
  EXPECT_EQ(DecisionTree::instance(), &tree_at("Later"));
  // The labels cover the whole test: "q0" is still the first tree's.
  EXPECT_THAT(labels(), ElementsAre("q0", "later-q0"));
}

TEST_F(DecisionTreeTest, TheInstanceSurvivesASceneChangeAndEndsWithItsWorld) {
  test_support::TempDir dir;
  dir.write("one.json", scene_text({tree("Tree")}));
  // The second tree's node has another name, so that find can tell which of the two survived.
  dir.write("two.json", scene_text({tree("Tree2", "two-")}));
  {
    host::World first(&registry, triggers::testing::one_step_per_frame());
    host::SceneFiles scenes(registry, dir.path().string());
    scenes.install(first);
    first.load_scene("one");
    first.step();
    DecisionTree* kept = first.find("Tree")->get_component<DecisionTree>();
    ASSERT_EQ(DecisionTree::instance(), kept);
    first.load_scene_async("two");
    // The asynchronous change is given two frames to finish before the current scene is checked.
    first.step();
    first.step();
    EXPECT_EQ(first.current_scene(), "two");
    EXPECT_EQ(DecisionTree::instance(), kept);
    EXPECT_NE(first.find("Tree"), nullptr);
    // Scene two's tree met the kept instance and was destroyed as a newcomer.
    EXPECT_EQ(first.find("Tree2"), nullptr);
    first.shutdown();
    // Checked while the World object still exists: shutdown itself must clear the instance, not
    // just the destructor.
    EXPECT_EQ(DecisionTree::instance(), nullptr);
  }
  EXPECT_EQ(DecisionTree::instance(), nullptr);
  // A second World (a test's next world, the next application run) gets a tree of its own.
  host::World second(&registry, triggers::testing::one_step_per_frame());
  host::SceneFiles scenes(registry, dir.path().string());
  scenes.install(second);
  second.load_scene("two");
  second.step();
  // Tree2, destroyed as a newcomer in the first world, is the instance here because nothing was
  // left over.
  EXPECT_EQ(DecisionTree::instance(), second.find("Tree2")->get_component<DecisionTree>());
}

TEST_F(DecisionTreeTest, ATreeWhoseWorldIsGoneWithoutShutdownReadsAsNone) {
  {
    host::World gone(&registry, triggers::testing::one_step_per_frame());
    ASSERT_THAT(files.load_text(gone, scene_text({tree("Tree")}), "t.json"), IsEmpty());
    gone.step();
    // Makes sure there was an instance to lose; otherwise the null check after the block would
    // prove nothing.
    ASSERT_NE(DecisionTree::instance(), nullptr);
  }
  EXPECT_EQ(DecisionTree::instance(), nullptr);
  // A stale instance would make this tree a newcomer and destroy it.
  load({tree("Tree")});
  EXPECT_EQ(DecisionTree::instance(), &tree_at("Tree"));
}

TEST_F(DecisionTreeTest, TracesEveryNodeLoadedAndEveryAnswer) {
  std::vector<json> events;
  // Set before load, because the first node is loaded at the tree's start and its event would
  // otherwise be missed.
  world.set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "decision") events.push_back(e.data);
  });
  load({tree("Tree")});
  answer(true);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (json{{"node", "Tree"}, {"event", "loaded"}, {"index", 0}, {"name", "q0"}}));
  // The answer is traced before the load it causes: "index" is the node answered, "next" the one
  // it leads to.
  EXPECT_EQ(events[1],
            (json{{"node", "Tree"}, {"event", "answer"}, {"index", 0}, {"name", "q0"}, {"answer", true}, {"next", 1}}));
  EXPECT_EQ(events[2], (json{{"node", "Tree"}, {"event", "loaded"}, {"index", 1}, {"name", "q1"}}));
}

}  // namespace
}  // namespace rehabvr::scene_scripts
