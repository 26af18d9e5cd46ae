// What `rehabvr check` says about the placement components: the rig, fade spheres and
// runners they cannot work without, and the renderer or label they fade.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/component_world.hpp"

namespace rehabvr::placement {
namespace {

// `component` on the node "Spot", beside a rig, a fade sphere with its renderer, an
// animator and a bare node.
std::string scene_with(const std::string& component) {
  // The doubled braces are fmt escapes; the single {} in Spot's component list is the only slot.
  // The inserted text is not parsed again, so it keeps plain braces and may hold several objects
  // separated by commas. Spot's own recenter component sets the rig but neither koule nor
  // playOnCreate, and must itself yield no finding, or the rows that expect none would fail.
  return fmt::format(R"([
      {{"name": "CameraRig", "components": [{{"type": "XrRig"}}], "children": [{{"name": "CenterEyeAnchor"}}]}},
      {{"name": "Sphere", "components": [{{"type": "MeshRenderer"}}, {{"type": "Koule_anim"}}]}},
      {{"name": "Cover", "components": [{{"type": "Animator"}}]}},
      {{"name": "Bare"}},
      {{"name": "Spot", "components": [{{"type": "Recenter_CameraUplneNovy", "m_RigComponent": {{"node": "CameraRig", "component": "XrRig"}}}},
                                       {}]}}])",
                     component);
}

TEST(PlacementChecks, NameWhatAStationACutOrAFadeCannotWorkWithout) {
  struct Case {
    const char* component;
    // Compared as a whole list, so order and number count; an empty list means the checker must
    // stay silent.
    std::vector<std::string> findings;
  };
  // The first row's progress does resolve, but to a component of the wrong kind, which is reported
  // differently from an unset reference. A missing koule on a recenter component counts only with
  // playOnCreate. Null list entries are reported by index: ["Bare", null] gives objsOn_1[1], while
  // the filled slot 0 is not mentioned.
  const Case cases[] = {
      {R"({"type": "TeleportAndBool", "recenter": {"node": "Spot", "component": "Recenter_CameraUplneNovy"},
           "koule": {"node": "Sphere", "component": "Koule_anim"},
           "progress": {"node": "Spot", "component": "Recenter_CameraUplneNovy"}})",
       {"E Spot (TeleportAndBool).progress: Spot (Recenter_CameraUplneNovy) is not a scenario runner"}},
      {R"({"type": "TeleportAndBool"})",
       {"E Spot (TeleportAndBool).recenter: required reference is not set",
        "E Spot (TeleportAndBool).koule: required reference is not set",
        "E Spot (TeleportAndBool).progress: required reference is not set"}},
      {R"({"type": "Recenter_CameraUplneNovy", "playOnCreate": true})",
       {"E Spot (Recenter_CameraUplneNovy).m_RigComponent: required reference is not set",
        "E Spot (Recenter_CameraUplneNovy).koule: required reference is not set"}},
      {R"({"type": "Recenter_CameraUplneNovy", "m_RigComponent": {"node": "CameraRig", "component": "XrRig"},
           "playOnCreate": true, "koule": {"node": "Sphere", "component": "Koule_anim"}})",
       {}},
      {R"({"type": "CutMethod", "kouleAni": {"node": "Cover", "component": "Animator"}, "objsOff_1": ["Bare"], "objsOn_1": ["Bare"]})",
       {}},
      {R"({"type": "CutMethod", "objsOff_1": [null], "objsOn_1": ["Bare", null]})",
       {"E Spot (CutMethod).kouleAni: required reference is not set",
        "E Spot (CutMethod).objsOff_1[0]: required reference is not set",
        "E Spot (CutMethod).objsOn_1[1]: required reference is not set"}},
      {R"({"type": "Koule_anim"})", {"E Spot (Koule_anim): the node has no MeshRenderer whose alpha the fades ramp"}},
      {R"({"type": "FadeAway"})", {"E Spot (FadeAway): the node has no TextLabel to fade in"}},
      {R"({"type": "TextLabel"}, {"type": "FadeAway"})", {}},
  };
  // The component text is printed on a mismatch, since the rows have no names.
  for (const Case& c : cases)
    EXPECT_EQ(test_support::configuration_findings(scene_with(c.component)), c.findings) << c.component;
}

}  // namespace
}  // namespace rehabvr::placement
