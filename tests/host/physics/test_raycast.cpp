// Ray casts against the colliders of a real World.
#include <limits>

#include "physics_test_support.hpp"

namespace rehabvr::host::testing {
namespace {

// boxes[i] is the collider of node "Box" + i, nearest to the origin first; the tests rely on that
// order by index and by name.
class RaycastTest : public PhysicsTest {
 protected:
  RaycastTest() {
    // Three boxes of 1 m along +Z, their near faces at z = 1.5, 3.5 and 5.5.
    for (int i = 0; i < 3; ++i) {
      // The centres lie at z = 2, 4 and 6, which leaves 1 m of free space between neighbours.
      auto& n = node("Box" + std::to_string(i), {0, 0, 2.0f + 2.0f * i});
      boxes.push_back(&box(n, {1, 1, 1}, false));
    }
  }
  // Casts from the origin through the centres of the boxes, so mask and distance alone decide the
  // answer; an empty result becomes "none".
  std::string first_hit(std::uint32_t mask = 0xFFFFFFFFu, float max_distance = 100.0f) {
    auto hit = world.physics().raycast({0, 0, 0}, {0, 0, 1}, max_distance, mask);
    return hit ? hit->collider->node().name() : "none";
  }
  std::vector<Collider*> boxes;
};

TEST_F(RaycastTest, ReturnsTheNearestHitWithPointNormalAndDistance) {
  // If the length 5 were not divided out, the distance could come out as 0.3 instead of 1.5. The
  // start at y = 0.2 tells the hit point from the centre of the face.
  auto hit = world.physics().raycast({0, 0.2f, 0}, {0, 0, 5}, 100.0f);  // direction need not be unit length
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider, boxes[0]);
  EXPECT_NEAR(hit->point.z, 1.5f, 1e-4f);
  EXPECT_NEAR(hit->point.y, 0.2f, 1e-4f);
  EXPECT_NEAR(hit->distance, 1.5f, 1e-4f);
  EXPECT_NEAR(hit->normal.z, -1.0f, 1e-4f);
  // The other way round the farthest box is the nearest.
  auto back = world.physics().raycast({0, 0, 10}, {0, 0, -1}, 100.0f);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->collider, boxes[2]);
  // Box2 ends at z = 6.5, and 10 - 6.5 = 3.5.
  EXPECT_NEAR(back->distance, 3.5f, 1e-4f);
}

struct MaskCase {
  const char* name;
  int layers[3];        // layer of each box
  std::uint32_t mask;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class RaycastLayers : public RaycastTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(RaycastLayers, SkipsLayersOutsideTheMaskAndTheIgnoreLayer) {
  const MaskCase& c = GetParam();
  // No step follows, so the cast has to read the layers as they are at the call.
  for (int i = 0; i < 3; ++i) boxes[i]->layer = c.layers[i];
  EXPECT_EQ(first_hit(c.mask), c.expected);
}

// Bit n of the mask admits layer n. Layers 32 and -1 have no bit in 32, so even the full mask
// passes over them and Box2 is hit.
INSTANTIATE_TEST_SUITE_P(Masks, RaycastLayers,
                         ::testing::Values(MaskCase{"AllLayers", {0, 0, 0}, 0xFFFFFFFFu, "Box0"},
                                           MaskCase{"NearestMaskedOut", {3, 0, 0}, ~(1u << 3), "Box1"},
                                           MaskCase{"OnlyLayerFive", {0, 0, 5}, 1u << 5, "Box2"},
                                           MaskCase{"IgnoreLayerEvenInTheMask",
                                                    {kIgnoreRaycastLayer, kIgnoreRaycastLayer, 0},
                                                    0xFFFFFFFFu,
                                                    "Box2"},
                                           MaskCase{"NothingLeft", {1, 1, 1}, ~(1u << 1), "none"},
                                           MaskCase{"Layer31", {31, 0, 0}, 1u << 31, "Box0"},
                                           MaskCase{"LayerOutOfRangeInNoMask", {32, -1, 0}, 0xFFFFFFFFu, "Box2"},
                                           MaskCase{"EmptyMask", {0, 0, 0}, 0u, "none"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaycastTest, HitsTriggersButNotCollidersThatDoNotTakePart) {
  boxes[1]->isTrigger = true;
  // A disabled collider, an inactive node and a destroyed collider drop out in turn, each without
  // a step in between.
  boxes[0]->set_enabled(false);
  EXPECT_EQ(first_hit(), "Box1");
  boxes[1]->node().set_active(false);
  EXPECT_EQ(first_hit(), "Box2");
  boxes[2]->destroy();  // gone at once, though removed only at the end of the frame
  EXPECT_EQ(first_hit(), "none");
}

TEST_F(RaycastTest, SeesNodesWhereTheyAreNowAndStopsAtTheMaximumDistance) {
  // Moved since the last step: the cast sees the new place.
  boxes[0]->node().set_position({0, 0, 1});
  auto hit = world.physics().raycast({0, 0, 0}, {0, 0, 1}, 100.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_NEAR(hit->distance, 0.5f, 1e-4f);
  // The near face is now at 1 - 0.5 = 0.5 m, just beyond 0.4.
  EXPECT_EQ(first_hit(0xFFFFFFFFu, 0.4f), "none");
  EXPECT_EQ(first_hit(0xFFFFFFFFu, std::numeric_limits<float>::infinity()), "Box0");
}

TEST_F(RaycastTest, ARayStartingInsideAColliderDoesNotHitIt) {
  // The origin is the centre of Box0.
  auto hit = world.physics().raycast({0, 0, 2}, {0, 0, 1}, 100.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider, boxes[1]);
}

TEST_F(RaycastTest, DegenerateRaysHitNothing) {
  auto& p = world.physics();
  // A zero or NaN direction cannot be normalised, and a length of zero or less leaves no ray.
  EXPECT_FALSE(p.raycast({0, 0, 0}, {0, 0, 0}, 100.0f));
  EXPECT_FALSE(p.raycast({0, 0, 0}, {0, 0, 1}, 0.0f));
  EXPECT_FALSE(p.raycast({0, 0, 0}, {0, 0, 1}, -1.0f));
  EXPECT_FALSE(p.raycast({0, 0, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN()}, 10.0f));
}

}  // namespace
}  // namespace rehabvr::host::testing
