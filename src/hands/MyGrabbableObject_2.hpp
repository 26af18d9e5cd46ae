#pragma once
// MyGrabbableObject_2: lets a tracked hand pick the object up by closing thumb and
// finger around it, and drop it again.
//
// A hand grips when its thumb-tip and finger-tip colliders both stay in the object's
// trigger volume and its thumb-to-finger distance (My*HandTracking) is under
// GrabDistance. The object is then held either
//   - in a physics hold (default): a non-kinematic child of the hand without gravity,
//     velocities zeroed every frame, let go as soon as the grip opens; or
//   - in a permanent grab (pernamentGrab): a kinematic child of the hand, optionally
//     at the pose recorded for that hand, that stays in the hand when the grip opens
//     and leaves it only for the other hand, a snap zone or its destruction.
// The process-wide hand locks gate permanent grabs; the element/step runner closes
// both while its start clip plays. Snap zones (SnapDropZone_2) read and write the
// public flags below.
#include <array>
#include <optional>
#include <string>

#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/math.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {
class Collider;
class Rigidbody;
}  // namespace rehabvr::host

namespace rehabvr::hands {

class GameDirector;
class MyLeftHandTracking;
class MyRightHandTracking;

enum class SetupMode { Left = 0, Right = 1, None = 2 };

// A pose of the object relative to a hand node, recorded with the setup key.
struct CustomGrab {
  static constexpr const char* kTypeName = "CustomGrab";
  static void bind(host::Binder<CustomGrab>& b);
  std::string Name;        // "RHandGrab" or "LHandGrab"
  host::Vec3 position{0.0f};  // local position under the hand node
  host::Vec3 rotation{0.0f};  // local Euler angles, degrees
};

class MyGrabbableObject_2 : public host::Component {
 public:
  static constexpr const char* kTypeName = "MyGrabbableObject_2";
  static void bind(host::Binder<MyGrabbableObject_2>& b);
  void check(host::ConfigCheck& c) const;

  enum class Hand { None = 0, Left = 1, Right = 2 };

  // Process-wide hand locks, shared by every grabbable object; open at start.
  static inline bool canGrabLeft = true;
  static inline bool canGrabRight = true;

  // Authored.
  SetupMode setupMode = SetupMode::Left;
  float GrabDistance = 0.05f;
  host::Ref<host::SceneNode> Pivot;  // optional; nothing depends on it
  bool pernamentGrab = false;
  bool CustomPositionAndRotation = false;
  // [0] the right hand's pose, [1] the left hand's; an empty slot (null) is absent.
  host::List<std::optional<CustomGrab>> grab{std::nullopt, std::nullopt};
  bool instantCheck = false;  // public: while true no grip is checked
  host::EventHook OnPick;
  host::EventHook OnDrop;
  host::EventHook onHandSwap;
  bool HandParented = false;  // nothing depends on it

  // Run-time, copied from the GameDirector at start.
  std::string PravyPalec, PravyPrst, LevyPalec, LevyPrst;
  // Contact of each named finger tip with the object.
  bool pravy_palec = false, pravy_prst = false, levy_palec = false, levy_prst = false;
  host::Ref<host::SceneNode> rightHand, leftHand;
  host::Ref<MyRightHandTracking> rightHandTracking;
  host::Ref<MyLeftHandTracking> leftHandTracking;
  host::Ref<GameDirector> gameDirector;
  host::Ref<host::Rigidbody> kinem;
  host::Ref<host::Collider> objCollider;
  host::Ref<host::SceneNode> pivotTaken;
  host::Vec3 stop{0.0f};
  bool isInGrabbingTriggerLeft = false, isInGrabbingTriggerRight = false;
  bool rememberKinematic = false, rememberGravity = false;

  // Public run-time state, read and written by snap zones.
  bool isSnapped = false;          // in a physics hold (kept while a zone owns it)
  bool snapZone = false;           // a zone owns the object until the next grab
  bool wasSnapped = false;         // snapped by a Normal zone
  bool canSnapToSnapzone = true;   // false while inside a zone that recognised it
  bool IsAlreadyGrabbed = false;   // set by every permanent grab
  std::string handGrab;            // "left"/"right": the lock this object closed; "" once handed back
  host::Vec3 originPos{0.0f};
  host::Quat originRot{1.0f, 0.0f, 0.0f, 0.0f};
  host::Ref<host::SceneNode> parental;

  Hand HandGrabbed() const { return handGrabbed; }
  void SetHandGrabbed(Hand value);
  bool InZoneRight() const { return pravy_palec && pravy_prst; }
  bool InZoneLeft() const { return levy_palec && levy_prst; }
  bool IsFingersProximityRight() const;
  bool IsFingersProximityLeft() const;

  void vypnoutPrsty(const std::string& prst);
  void zapnoutPrsty(const std::string& prst);
  void ToggleInstantCheck() { instantCheck = !instantCheck; }
  // A Respawn zone sends the object back: a hold it is in ends as a release would end it
  // (OnDrop, the rigid body as at start); the zone then gives the lock back.
  void release_for_respawn();

  void start() override;
  void update() override;
  void fixed_update() override;
  void on_enable() override;
  void on_disable() override;
  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_stay(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;
  void on_destroy() override;

 private:
  bool canAttachLeft() const { return InZoneLeft() && IsFingersProximityLeft(); }
  bool canAttachRight() const { return InZoneRight() && IsFingersProximityRight(); }
  void Grab(const std::string& hand);
  void instantGrab(const std::string& hand, bool isRepick);
  void GrabNone();
  void setProperties();
  int contact_index(const std::string& name) const;
  bool& contact(int i);
  void clear_contacts();
  std::string holding_zone() const;
  void trace_event(const char* kind, Hand hand, bool permanent, const std::string& zone = {});

  // What is known of each finger-tip contact (in the order pravy_palec, pravy_prst,
  // levy_palec, levy_prst) besides its flag: the collider that set it, whether the flag
  // is kept while that collider is switched off, and whether the collider has just come
  // back on (its first step then reports a touch as an enter).
  struct TipContact {
    host::Ref<host::Collider> collider;
    bool kept_while_off = false;
    bool back_on = false;
  };
  std::array<TipContact, 4> tips_;

  Hand handGrabbed = Hand::None;
  bool ready_ = false;       // start found everything the grip needs
  bool node_gone_ = false;  // destroyed with its node: the release leaves node and body alone
};

std::string_view to_string(MyGrabbableObject_2::Hand hand);

}  // namespace rehabvr::hands

namespace rehabvr::host {

template <>
struct EnumNames<hands::SetupMode> {
  static constexpr std::array<std::pair<const char*, hands::SetupMode>, 3> values{
      {{"Left", hands::SetupMode::Left}, {"Right", hands::SetupMode::Right}, {"None", hands::SetupMode::None}}};
};

}  // namespace rehabvr::host
