#pragma once
// RootPosition: shows the hand meshes (and the left wrist's watch, and the fourth
// child of each hand's grab parent) while the XR runtime tracks that hand, and hides
// them while it does not. The first mesh node's active flag is the only memory:
// regaining tracking shows the hand once, losing it hides it on every frame.
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::hands {

class RootPosition : public host::Component {
 public:
  static constexpr const char* kTypeName = "RootPosition";
  static void bind(host::Binder<RootPosition>& b);
  void check(host::ConfigCheck& c) const;

  // Authored; every field is required.
  host::Ref<host::SceneNode> levaRukaGrabParent;
  host::Ref<host::SceneNode> pravaRukaGrabParent;
  host::List<host::Ref<host::SceneNode>> levaRukaMesh;   // at least one node
  host::List<host::Ref<host::SceneNode>> pravaRukaMesh;  // at least one node
  host::Ref<host::SceneNode> hodinky;                    // the watch on the left wrist
  host::Ref<host::XrHand> levaRukaHand;
  host::Ref<host::XrHand> pravaRukaHand;

  void update() override;

 private:
  // Hides (tracked false) or shows once (tracked, first mesh node inactive) one hand.
  void apply(bool tracked, const host::List<host::Ref<host::SceneNode>>& meshes,
             const host::Ref<host::SceneNode>& grab_parent, const host::Ref<host::SceneNode>* watch);
};

}  // namespace rehabvr::hands
