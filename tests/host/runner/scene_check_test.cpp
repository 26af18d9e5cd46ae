// Checking a scene directory: loader errors and errors of components being created,
// each naming its file; nothing runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/runner/scene_check.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fails when it is created; an error of its start() would show that a frame ran.
class Fragile : public Component {
 public:
  static constexpr const char* kTypeName = "Fragile";
  static void bind(Binder<Fragile>&) {}
  void awake() override { throw AuthoringError("needs a node named \"Anchor\""); }
  void start() override { log().error("started"); }
};

TEST(SceneCheck, ReportsLoaderErrorsAndErrorsOfComponentsBeingCreated) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Fragile>();
  testing::TempDir dir;
  dir.write("good.json", testing::kRigScene);
  const std::string fragile = dir.write("fragile.json", R"({"nodes": [{"name": "F", "components": [{"type": "Fragile"}]}]})");
  const std::string typo = dir.write("typo.json", R"({"nodes": [{"name": "T", "position": [0, 1]}], "node": []})");
  dir.write("notes.txt", "not a scene");
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_THAT(r.scenes, ElementsAre("fragile", "good", "typo"));
  EXPECT_EQ(r.broken, 2u);
  ASSERT_EQ(r.errors.size(), 3u) << ::testing::PrintToString(r.errors);
  EXPECT_EQ(r.errors[0], fragile + ": while the scene was created: Scene-authoring error in F (Fragile.awake): needs a node named \"Anchor\"");
  EXPECT_THAT(r.errors[1], HasSubstr(typo + ": unknown key \"node\" of a scene"));
  EXPECT_THAT(r.errors[2], HasSubstr(typo + ": T.position: expected an array of 3 numbers"));
}

TEST(SceneCheck, AnEmptyDirectoryHasNoScenes) {
  Registry registry;
  testing::TempDir dir;
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.scenes.empty());
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
}  // namespace rehabvr::host::runner
