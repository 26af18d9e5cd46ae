// Scene graph: transforms and their conventions, re-parenting keeping the world pose,
// finding nodes and components, keeping a node alive across a scene change.
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "host/core/core_test_support.hpp"

namespace rehabvr::host::test {
namespace {

constexpr float kEps = 1e-4f;

::testing::AssertionResult near(const Vec3& a, const Vec3& b, float eps = kEps) {
  if (glm::all(glm::epsilonEqual(a, b, eps))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fmt::format("({}, {}, {}) != ({}, {}, {})", a.x, a.y, a.z, b.x, b.y, b.z);
}
// Same rotation (q and -q are the same rotation).
::testing::AssertionResult same_rotation(const Quat& a, const Quat& b) {
  if (std::abs(glm::dot(a, b)) > 1.0f - 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fmt::format("({}, {}, {}, {}) != ({}, {}, {}, {})", a.w, a.x, a.y, a.z, b.w,
                                                      b.x, b.y, b.z);
}

TEST(Conventions, AxesAndHandedness) {
  // +X right, +Y up, +Z forward; a yaw of +90 turns forward (+Z) to the right (+X).
  EXPECT_TRUE(near(quat_from_euler({0, 90, 0}) * kForward, kRight));
  // A left-handed frame: pitch +90 about +X turns forward down, roll +90 about +Z turns
  // up to the left, and right = up x forward.
  EXPECT_TRUE(near(quat_from_euler({90, 0, 0}) * kForward, -kUp));
  EXPECT_TRUE(near(quat_from_euler({0, 0, 90}) * kUp, -kRight));
  EXPECT_TRUE(near(glm::cross(kUp, kForward), kRight));
}

TEST(Conventions, EulerOrderIsRollThenPitchThenYaw) {
  const Vec3 e{30.0f, 60.0f, 45.0f};
  const Quat expected = glm::angleAxis(glm::radians(e.y), kUp) * glm::angleAxis(glm::radians(e.x), kRight) *
                        glm::angleAxis(glm::radians(e.z), kForward);
  EXPECT_TRUE(same_rotation(quat_from_euler(e), expected));
}

TEST(Conventions, EulerRoundTripsWithAnglesInZeroTo360) {
  struct Case {
    Vec3 in, out;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},         {{10, 20, 30}, {10, 20, 30}},     {{-10, -20, -30}, {350, 340, 330}},
      {{0, 370, 0}, {0, 10, 0}},      {{0, -90, 0}, {0, 270, 0}},       {{45, 180, 0}, {45, 180, 0}},
      {{80, 200, 10}, {80, 200, 10}}, {{0, 359.5f, 0}, {0, 359.5f, 0}}, {{-60, 0, 0}, {300, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({}, {}, {})", c.in.x, c.in.y, c.in.z));
    const Vec3 e = euler_from_quat(quat_from_euler(c.in));
    EXPECT_TRUE(near(e, c.out, 1e-2f));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(e[i], 0.0f);
      EXPECT_LT(e[i], 360.0f);
    }
  }
  // Gimbal lock: pitch 90, the result still describes the same rotation.
  const Quat q = quat_from_euler({90, 30, 20});
  EXPECT_TRUE(same_rotation(quat_from_euler(euler_from_quat(q)), q));
}

TEST(Conventions, YawIsTheHeadingAboutUpInZeroTo360) {
  struct Case {
    Vec3 euler;
    float yaw;
  } cases[] = {{{0, 0, 0}, 0},           {{0, 90, 0}, 90},  {{0, -90, 0}, 270}, {{0, 180, 0}, 180},
               {{0, 720.25f, 0}, 0.25f}, {{30, 45, 0}, 45}, {{0, 45, 80}, 45},  {{0, -0.0001f, 0}, 359.9999f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({}, {}, {})", c.euler.x, c.euler.y, c.euler.z));
    const float y = yaw_of(quat_from_euler(c.euler));
    EXPECT_NEAR(y, c.yaw, 1e-3f);
    EXPECT_GE(y, 0.0f);
    EXPECT_LT(y, 360.0f);
  }
  EXPECT_FLOAT_EQ(yaw_of_direction({1, 5, 0}), 90.0f);
  EXPECT_FLOAT_EQ(yaw_of_direction({0, 1, 0}), 0.0f);  // straight up has no heading
  EXPECT_FLOAT_EQ(yaw_of_direction({-1, 0, -1}), 225.0f);
  for (float d : {-720.0f, -360.0f, -1e-6f, 0.0f, 359.99f, 360.0f, 1e6f}) {
    const float w = wrap_degrees(d);
    EXPECT_GE(w, 0.0f) << d;
    EXPECT_LT(w, 360.0f) << d;
  }
}

TEST(SceneGraph, WorldAndLocalTransforms) {
  World w;
  SceneNode& p = w.create_node("P");
  p.set_local_position({1, 2, 3});
  p.set_local_euler_angles({0, 90, 0});
  p.set_local_scale({2, 2, 2});
  SceneNode& c = w.create_node("C", &p);
  c.set_local_position({0, 0, 1});  // one unit forward of P, scaled by 2, turned right
  EXPECT_TRUE(near(c.position(), {3, 2, 3}));
  EXPECT_TRUE(near(c.forward(), kRight));
  EXPECT_NEAR(c.yaw(), 90.0f, 1e-3f);
  EXPECT_TRUE(near(c.lossy_scale(), {2, 2, 2}));
  c.set_position({1, 2, 5});
  EXPECT_TRUE(near(c.local_position(), {-1, 0, 0}));
  c.set_rotation(quat_from_euler({0, 0, 0}));
  EXPECT_TRUE(near(c.local_euler_angles(), {0, 270, 0}, 1e-2f));
  EXPECT_TRUE(near(p.inverse_transform_point(p.transform_point({0.5f, -1, 7})), {0.5f, -1, 7}));
  SceneNode& r = w.create_node("R");
  r.set_position({1, 0, 0});
  r.rotate_around({0, 0, 0}, kUp, 90.0f);
  EXPECT_TRUE(near(r.position(), {0, 0, -1}));
  EXPECT_NEAR(r.yaw(), 90.0f, 1e-3f);
}

TEST(SceneGraph, ParentAndDetachKeepTheWorldPose) {
  World w;
  SceneNode& a = w.create_node("A");
  a.set_local_position({5, 0, -2});
  a.set_local_euler_angles({0, 30, 0});
  a.set_local_scale({2, 2, 2});
  SceneNode& b = w.create_node("B");
  b.set_local_position({1, 1, 1});
  b.set_local_euler_angles({10, 200, 5});
  const Vec3 pos = b.position();
  const Quat rot = b.rotation();
  b.set_parent(&a);
  EXPECT_EQ(b.path(), "A/B");
  EXPECT_TRUE(near(b.position(), pos));
  EXPECT_TRUE(same_rotation(b.rotation(), rot));
  EXPECT_TRUE(near(b.lossy_scale(), {1, 1, 1}));
  EXPECT_TRUE(near(b.local_scale(), {0.5f, 0.5f, 0.5f}));
  b.set_parent(nullptr);  // detach
  EXPECT_EQ(b.path(), "B");
  EXPECT_EQ(b.parent(), nullptr);
  EXPECT_TRUE(near(b.position(), pos));
  EXPECT_TRUE(same_rotation(b.rotation(), rot));
  EXPECT_EQ(w.roots().size(), 2u);

  // Without keeping the pose, the local values stay and the world pose moves with the parent.
  b.set_parent(&a, false);
  EXPECT_TRUE(near(b.local_position(), pos));
  EXPECT_TRUE(near(b.position(), a.transform_point(pos)));
  // A node cannot become its own descendant.
  EXPECT_THROW(a.set_parent(&b), AuthoringError);
  EXPECT_THROW(a.set_parent(&a), AuthoringError);
  EXPECT_EQ(a.child_count(), 1);
  EXPECT_THROW(a.child(1), AuthoringError);
  EXPECT_THROW(a.child(-1), AuthoringError);
  EXPECT_EQ(&a.child(0), &b);
}

TEST(SceneGraph, FindByNameSearchesActiveNodesDepthFirstPreOrder) {
  World w;
  SceneNode& r1 = w.create_node("R1");
  SceneNode& a = w.create_node("A", &r1);
  SceneNode& deep = w.create_node("X", &a);  // R1/A/X: first in pre-order
  SceneNode& later = w.create_node("X", &r1);  // R1/X
  SceneNode& r2 = w.create_node("X");  // a root named X, after R1
  EXPECT_EQ(w.find("X"), &deep);
  a.set_active(false);
  EXPECT_EQ(w.find("X"), &later);  // inactive nodes are skipped
  EXPECT_EQ(w.find_any("X"), &deep);
  later.destroy();
  EXPECT_EQ(w.find("X"), &r2);
  EXPECT_EQ(w.find("Nobody"), nullptr);
  EXPECT_EQ(w.find_path("R1/A/X"), &deep);  // by path, active or not
  EXPECT_EQ(w.find_path("R1/X"), nullptr);  // destroyed
  EXPECT_EQ(w.find_path("R1/A/Y"), nullptr);
  EXPECT_EQ(w.find_path("X"), &r2);
  EXPECT_EQ(r1.find_path("A/X"), &deep);
  EXPECT_EQ(r1.find_child("A"), &a);
  EXPECT_TRUE(deep.is_descendant_of(r1));
  EXPECT_EQ(&deep.root(), &r1);
}

TEST(SceneGraph, FindComponentsByTypeAndByInterface) {
  World w(&test_registry());
  SceneNode& a = w.create_node("A");
  SceneNode& b = w.create_node("B", &a);
  SceneNode& c = w.create_node("C");
  auto& s1 = b.add_component<Scorer>();
  s1.points = 1;
  auto& rec = a.add_component<Recorder>("a");
  auto& s2 = c.add_component<Scorer>();
  s2.points = 2;
  EXPECT_EQ(w.find_component<Scorer>(), &s1);  // creation order
  EXPECT_EQ(w.find_component<IScore>(), static_cast<IScore*>(&s1));
  EXPECT_EQ(w.find_components<IScore>().size(), 2u);
  EXPECT_EQ(a.get_component<IScore>(), nullptr);
  EXPECT_EQ(a.get_component_in_children<IScore>(), static_cast<IScore*>(&s1));
  EXPECT_EQ(a.get_component<Component>(), &rec);
  b.set_active(false);
  EXPECT_EQ(w.find_component<IScore>()->score(), 2);  // inactive nodes are skipped
  EXPECT_EQ(w.find_component<IScore>(true)->score(), 1);
  EXPECT_EQ(a.get_component_in_children<Scorer>(), nullptr);
  EXPECT_EQ(a.get_component_in_children<Scorer>(true), &s1);
  std::vector<Scorer*> all;
  a.get_components_in_children<Scorer>(all, true);
  EXPECT_EQ(all.size(), 1u);
  s1.destroy();
  EXPECT_EQ(w.find_component<Scorer>(true), &s2);
  EXPECT_EQ(b.get_component<Scorer>(), nullptr);
}

TEST(SceneGraph, TagsAndNames) {
  World w;
  SceneNode& n = w.create_node("N");
  EXPECT_EQ(n.tag(), "Untagged");
  n.set_tag("Finger");
  EXPECT_TRUE(n.compare_tag("Finger"));
  EXPECT_FALSE(n.compare_tag("finger"));  // exact, case-sensitive
  n.set_name("M");
  EXPECT_EQ(w.find("M"), &n);
}

TEST(SceneGraph, KeptNodeSurvivesASceneChange) {
  journal().clear();
  World w(&test_registry());
  w.set_scene_loader(
      [](World& world, const std::string& name) { add_recorder(world.create_node(name + "Root"), name); });
  w.load_scene("first");
  SceneNode& keeper = w.create_node("Keeper");
  SceneNode& kept_child = w.create_node("Child", &keeper);
  Recorder& kept = add_recorder(kept_child, "kept");
  kept_child.keep_across_scene_change();  // keeps its root, with everything below it
  EXPECT_TRUE(keeper.kept_across_scene_change());
  w.step();
  w.load_scene_async("second");
  w.step();
  EXPECT_EQ(w.current_scene(), "second");
  EXPECT_EQ(w.find("firstRoot"), nullptr);
  ASSERT_NE(w.find("secondRoot"), nullptr);
  EXPECT_EQ(w.find("Child"), &kept_child);
  EXPECT_TRUE(kept.is_active_and_enabled());
  const auto& j = journal();
  EXPECT_NE(std::find(j.begin(), j.end(), "first.on_destroy"), j.end());
  EXPECT_EQ(std::find(j.begin(), j.end(), "kept.on_destroy"), j.end());
  w.step();
  EXPECT_EQ(std::count(j.begin(), j.end(), "kept.update"), 3);
}

// Destroying many nodes at once (every other root, every other child of one node, a
// root together with its child) leaves the others in their order, as the same objects.
TEST(SceneGraph, DestroyingNodesKeepsTheOthersInOrder) {
  World w(&test_registry());
  std::vector<SceneNode*> roots;
  for (int i = 0; i < 9; ++i) roots.push_back(&w.create_node(fmt::format("R{}", i)));
  SceneNode& parent = *roots[8];
  std::vector<SceneNode*> children;
  for (int i = 0; i < 7; ++i) children.push_back(&w.create_node(fmt::format("C{}", i), &parent));
  SceneNode& grandchild = w.create_node("G", roots[2]);
  w.step();
  for (int i : {0, 2, 3, 6}) roots[static_cast<std::size_t>(i)]->destroy();
  grandchild.destroy();  // below a root destroyed in the same frame
  for (int i : {0, 1, 4, 6}) children[static_cast<std::size_t>(i)]->destroy();
  children[4]->destroy();  // twice
  w.step();
  std::vector<const SceneNode*> left_roots, left_children;
  for (const auto& r : w.roots()) left_roots.push_back(r.get());
  for (const auto& c : parent.children()) left_children.push_back(c.get());
  EXPECT_EQ(left_roots, (std::vector<const SceneNode*>{roots[1], roots[4], roots[5], roots[7], roots[8]}));
  EXPECT_EQ(left_children, (std::vector<const SceneNode*>{children[2], children[3], children[5]}));
  EXPECT_EQ(w.find("R0"), nullptr);
  EXPECT_EQ(w.find("C5"), children[5]);
}

}  // namespace
}  // namespace rehabvr::host::test
