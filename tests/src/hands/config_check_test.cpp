// What `rehabvr check` says about the hand components: the fingers, hands and meshes
// of the rig, the rigid body a grabbable needs, the recorded poses of a permanent grab
// and the highlight a snap zone glides objects onto.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/registry.hpp"
#include "support/component_world.hpp"

namespace rehabvr::hands {
namespace {

TEST(HandChecks, NameWhatTheRigAGrabbableOrAZoneCannotWorkWithout) {
  struct Case {
    const char* components;  // of the node "H", which has one child "Tip"
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {R"([{"type": "MyLeftHandTracking", "Thumb": "H/Tip", "OtherFingers": ["H/Tip"]}])", {}},
      {R"([{"type": "MyRightHandTracking"}])",
       {"E H (MyRightHandTracking).Thumb: required reference is not set",
        "E H (MyRightHandTracking).OtherFingers: needs at least one finger besides the thumb"}},
      {R"([{"type": "MyLeftHandTracking", "Thumb": "H/Tip", "OtherFingers": ["H/Tip", null]}])",
       {"E H (MyLeftHandTracking).OtherFingers[1]: required reference is not set"}},
      {R"([{"type": "XrHand"}, {"type": "RootPosition", "levaRukaGrabParent": "H", "pravaRukaGrabParent": "H",
           "levaRukaMesh": ["H/Tip"], "pravaRukaMesh": ["H/Tip"], "hodinky": "H/Tip",
           "levaRukaHand": {"node": "H", "component": "XrHand"}, "pravaRukaHand": {"node": "H", "component": "XrHand"}}])",
       {}},
      {R"([{"type": "RootPosition", "levaRukaMesh": ["H/Tip"], "pravaRukaMesh": [null]}])",
       {"E H (RootPosition).levaRukaGrabParent: required reference is not set",
        "E H (RootPosition).pravaRukaGrabParent: required reference is not set",
        "E H (RootPosition).hodinky: required reference is not set",
        "E H (RootPosition).levaRukaHand: required reference is not set",
        "E H (RootPosition).pravaRukaHand: required reference is not set",
        "E H (RootPosition).pravaRukaMesh[0]: required reference is not set"}},
      {R"([{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2", "pernamentGrab": true}])", {}},
      {R"([{"type": "MyGrabbableObject_2"}])",
       {"E H (MyGrabbableObject_2): the node has no Rigidbody: the object cannot be held"}},
      {R"([{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2", "pernamentGrab": true, "CustomPositionAndRotation": true,
           "grab": [null, {"Name": "LHandGrab"}]}])",
       {"W H (MyGrabbableObject_2).grab[0]: no recorded pose: a right hand grab of the object fails"}},
      // The pose list has its two slots, whether or not a pose is used or recorded.
      {R"([{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2", "pernamentGrab": true, "CustomPositionAndRotation": true,
           "grab": [{"Name": "RHandGrab"}]}])",
       {"E H (MyGrabbableObject_2).grab: holds 1 entry: it needs exactly two, [0] the right hand's pose and [1] the "
        "left hand's (null for a pose not recorded)"}},
      {R"([{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2", "grab": []}])",
       {"E H (MyGrabbableObject_2).grab: holds 0 entries: it needs exactly two, [0] the right hand's pose and [1] the "
        "left hand's (null for a pose not recorded)"}},
      {R"([{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2", "grab": [null, null, null]}])",
       {"E H (MyGrabbableObject_2).grab: holds 3 entries: it needs exactly two, [0] the right hand's pose and [1] the "
        "left hand's (null for a pose not recorded)"}},
      {R"([{"type": "Collider", "isTrigger": true}, {"type": "SnapDropZone_2"}])",
       {"E H (SnapDropZone_2): the node H has no child named \"HighLight\"",
        "W H (SnapDropZone_2).identification: no grabbable object of the scene has the name \"\": the zone snaps "
        "nothing (the scene has no MyGrabbableObject_2)"}},
      // A zone heard through a solid collider, or none, and recognising by tag.
      {R"([{"type": "SnapDropZone_2", "snapMode": "Respawn", "snapChoose": "Tag", "identification": "Cup"}])",
       {"W H (SnapDropZone_2): the node has no Collider, so the volume hears no entries (add one with \"isTrigger\": "
        "true)",
        "W H (SnapDropZone_2).identification: no grabbable object of the scene has the tag \"Cup\": the zone snaps "
        "nothing (the scene has no MyGrabbableObject_2)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_support::configuration_findings(
                  std::string(R"([{"name": "H", "children": [{"name": "Tip"}], "components": )") + c.components + "}]"),
              c.findings)
        << c.components;
  // With its highlight, a trigger collider and an object it recognises the zone is complete.
  EXPECT_EQ(test_support::configuration_findings(
                R"([{"name": "Z", "children": [{"name": "HighLight"}], "components": [
                      {"type": "Collider", "isTrigger": true}, {"type": "SnapDropZone_2", "identification": "Cup"}]},
                    {"name": "Cup", "components": [{"type": "Rigidbody"}, {"type": "MyGrabbableObject_2"}]}])"),
            std::vector<std::string>{});
}

TEST(HandChecks, TheSchemaAsksForTwoPoseSlots) {
  const host::Registry registry = test_support::registry_with<>();
  const host::TypeInfo* t = registry.find("MyGrabbableObject_2");
  ASSERT_NE(t, nullptr);
  const host::FieldInfo* grab = t->find_field("grab");
  ASSERT_NE(grab, nullptr);
  const nlohmann::json s = grab->schema(registry);
  EXPECT_EQ(s["type"], "array");
  EXPECT_EQ(s["minItems"], 2);
  EXPECT_EQ(s["maxItems"], 2);
  // Each slot: null or a recorded pose.
  ASSERT_TRUE(s["items"].contains("anyOf")) << s.dump();
  EXPECT_EQ(s["items"]["anyOf"][0], (nlohmann::json{{"type", "null"}}));
}

}  // namespace
}  // namespace rehabvr::hands
