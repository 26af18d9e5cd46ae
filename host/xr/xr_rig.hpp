#pragma once
// XR runtime stand-in: the camera rig and the tracked hands.
//
// XrRig sits on the camera rig's node. Its centre eye is the descendant node named
// "CenterEyeAnchor"; the head pose (what the headset's tracking reports, set by the
// runner's trainee script) is that node's local pose relative to its parent, the rig's
// tracking space. Moving or turning the rig node (recentering) moves the eye with it;
// the head pose stays what the tracking reports. Until a head pose is set the eye keeps
// the pose the scene gave it.
//
// XrHand is the tracking source of one hand (normally on the hand node "RightHand" or
// "LeftHand"): only its is-tracked flag, which the runner's script switches.
#include <array>
#include <string>
#include <utility>

#include "host/codecs.hpp"
#include "host/component.hpp"
#include "host/math.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

class SceneNode;

enum class Hand { Left, Right };

template <>
struct EnumNames<Hand> {
  static constexpr std::array<std::pair<const char*, Hand>, 2> values{{{"Left", Hand::Left}, {"Right", Hand::Right}}};
};

std::string_view to_string(Hand hand);

class XrRig : public Component {
 public:
  static constexpr const char* kTypeName = "XrRig";
  static constexpr const char* kCenterEyeName = "CenterEyeAnchor";
  static void bind(Binder<XrRig>&) {}

  // The rig's centre-eye node (first descendant named "CenterEyeAnchor", depth first);
  // throws a scene-authoring error when the rig has none.
  SceneNode& center_eye() const;
  // Sets the tracked head pose: the centre eye's local position and rotation in the
  // rig's tracking space.
  void set_head_pose(const Vec3& position, const Quat& rotation);
  Vec3 head_position() const;
  Quat head_rotation() const;
};

class XrHand : public Component {
 public:
  static constexpr const char* kTypeName = "XrHand";
  static void bind(Binder<XrHand>& b) { b.field("hand", &XrHand::hand).field("tracked", &XrHand::tracked); }

  // Authored: which hand this source tracks, and whether it is tracked at start.
  Hand hand = Hand::Right;
  bool tracked = true;

  bool isTracked() const { return tracked; }
  void set_tracked(bool on) { tracked = on; }
};

}  // namespace rehabvr::host
