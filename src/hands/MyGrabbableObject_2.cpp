#include "hands/MyGrabbableObject_2.hpp"

#include <fmt/format.h>

#include "hands/GameDirector.hpp"
#include "hands/MyLeftHandTracking.hpp"
#include "hands/MyRightHandTracking.hpp"
#include "hands/SnapDropZone_2.hpp"
#include "host/input/keyboard.hpp"
#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::hands {

using Hand = MyGrabbableObject_2::Hand;

void CustomGrab::bind(host::Binder<CustomGrab>& b) {
  b.field("Name", &CustomGrab::Name).field("position", &CustomGrab::position).field("rotation", &CustomGrab::rotation);
}

void MyGrabbableObject_2::bind(host::Binder<MyGrabbableObject_2>& b) {
  b.field("setupMode", &MyGrabbableObject_2::setupMode)
      .field("GrabDistance", &MyGrabbableObject_2::GrabDistance)
      .field("Pivot", &MyGrabbableObject_2::Pivot)
      .field("pernamentGrab", &MyGrabbableObject_2::pernamentGrab)
      .field("CustomPositionAndRotation", &MyGrabbableObject_2::CustomPositionAndRotation)
      .field("grab", &MyGrabbableObject_2::grab)
      .field("instantCheck", &MyGrabbableObject_2::instantCheck)
      .field("OnPick", &MyGrabbableObject_2::OnPick)
      .field("OnDrop", &MyGrabbableObject_2::OnDrop)
      .field("onHandSwap", &MyGrabbableObject_2::onHandSwap)
      .field("HandParented", &MyGrabbableObject_2::HandParented)
      .op("vypnoutPrsty", &MyGrabbableObject_2::vypnoutPrsty)
      .op("zapnoutPrsty", &MyGrabbableObject_2::zapnoutPrsty)
      .op("ToggleInstantCheck", &MyGrabbableObject_2::ToggleInstantCheck);
}

void MyGrabbableObject_2::check(host::ConfigCheck& c) const {
  if (!node().get_component<host::Rigidbody>()) c.error("", "the node has no Rigidbody: the object cannot be held");
  // Two slots, whatever is recorded in them: [0] the right hand's pose, [1] the left's.
  if (grab.size() != 2)
    c.error("grab", fmt::format("holds {} entr{}: it needs exactly two, [0] the right hand's pose and [1] the left "
                                "hand's (null for a pose not recorded)",
                                grab.size(), grab.size() == 1 ? "y" : "ies"));
  // The setup key records poses while the scene is authored: an empty slot may be on purpose.
  if (pernamentGrab && CustomPositionAndRotation)
    for (std::size_t slot = 0; slot < 2; ++slot)
      if (slot < grab.size() && !grab.items()[slot])
        c.warning(fmt::format("grab[{}]", slot),
                  fmt::format("no recorded pose: a {} hand grab of the object fails", slot == 0 ? "right" : "left"));
}

std::string_view to_string(Hand hand) {
  switch (hand) {
    case Hand::Left: return "Left";
    case Hand::Right: return "Right";
    default: return "None";
  }
}

namespace {

// The node named `name` with a component T, scene-wide; a scene-authoring error otherwise.
template <class T>
T& required_component(host::World& world, const std::string& name, const char* what) {
  host::SceneNode* n = world.find(name);
  if (!n) throw host::AuthoringError(fmt::format("no node named \"{}\" ({})", name, what));
  T* c = n->get_component<T>();
  if (!c) throw host::AuthoringError(fmt::format("the node \"{}\" has no {} component", n->path(), T::kTypeName));
  return *c;
}

}  // namespace

void MyGrabbableObject_2::start() {
  originPos = node().position();
  originRot = node().rotation();
  parental = host::Ref<host::SceneNode>(node().parent());
  GameDirector& gd = required_component<GameDirector>(world(), GameDirector::kNodeName, "the hand rig's names");
  gameDirector = host::Ref<GameDirector>(gd);
  auto& right = required_component<MyRightHandTracking>(world(), gd.DefaultRightHandGOName, "the right hand");
  auto& left = required_component<MyLeftHandTracking>(world(), gd.DefaultLeftHandGOName, "the left hand");
  rightHandTracking = host::Ref<MyRightHandTracking>(right);
  leftHandTracking = host::Ref<MyLeftHandTracking>(left);
  rightHand = host::Ref<host::SceneNode>(right.node());
  leftHand = host::Ref<host::SceneNode>(left.node());
  host::Rigidbody* body = node().get_component<host::Rigidbody>();
  if (!body) throw host::AuthoringError("the grabbable object has no Rigidbody on its node");
  kinem = host::Ref<host::Rigidbody>(body);
  PravyPalec = gd.PravyPalec;
  PravyPrst = gd.PravyPrst;
  LevyPalec = gd.LevyPalec;
  LevyPrst = gd.LevyPrst;
  pivotTaken = Pivot ? Pivot : host::Ref<host::SceneNode>(node());
  objCollider = host::Ref<host::Collider>(node().get_component<host::Collider>());
  rememberKinematic = body->isKinematic;
  rememberGravity = body->useGravity;
  ready_ = true;
}

void MyGrabbableObject_2::update() {
  if (!ready_) return;  // start reported what is missing; the object cannot be gripped
  if (host::input::key_down(world(), host::input::Key::Space) && setupMode != SetupMode::None) {
    CustomGrab g;
    g.position = node().local_position();
    g.rotation = node().local_euler_angles();
    g.Name = setupMode == SetupMode::Right ? "RHandGrab" : "LHandGrab";
    // A list authored shorter than its two slots gets them (rehabvr check reports it).
    if (grab.size() < 2) grab.items().resize(2);
    grab[setupMode == SetupMode::Right ? 0 : 1] = std::move(g);
  }
  if (isSnapped) {
    kinem->velocity = stop;
    kinem->angularVelocity = stop;
  }
  if (!instantCheck) setProperties();
}

// The host sends no leave for a collider that is switched off, nor for one that stops
// touching while this object's own collider is off. So the flags are rebuilt on every
// physics step from that step's stays (a contact keeps sending one per step), with one
// exception: the flag of a finger tip whose collider is switched off (vypnoutPrsty, the
// runners' finger blink) keeps the value it had, since nothing is known of that tip
// until it is on again. In its first step back on, a touch is reported as an enter,
// which sets the flag again; a tip that came back on elsewhere clears it. The flags are
// cleared whenever this component is switched on or off (a zone switches it and the
// object's collider together).
void MyGrabbableObject_2::fixed_update() {
  for (int i = 0; i < 4; ++i) {
    TipContact& t = tips_[static_cast<std::size_t>(i)];
    const host::Collider* c = t.collider.get();
    const bool off = c && !c->enabled();
    t.back_on = t.kept_while_off && !off;
    t.kept_while_off = off && contact(i);
    if (!t.kept_while_off) contact(i) = false;
  }
}
void MyGrabbableObject_2::on_enable() { clear_contacts(); }
void MyGrabbableObject_2::on_disable() { clear_contacts(); }

void MyGrabbableObject_2::clear_contacts() {
  pravy_palec = pravy_prst = levy_palec = levy_prst = false;
  for (auto& t : tips_) t.kept_while_off = t.back_on = false;
}

int MyGrabbableObject_2::contact_index(const std::string& name) const {
  if (name == PravyPalec) return 0;
  if (name == PravyPrst) return 1;
  if (name == LevyPalec) return 2;
  if (name == LevyPrst) return 3;
  return -1;
}

bool& MyGrabbableObject_2::contact(int i) {
  switch (i) {
    case 0: return pravy_palec;
    case 1: return pravy_prst;
    case 2: return levy_palec;
    default: return levy_prst;
  }
}

void MyGrabbableObject_2::on_trigger_enter(host::Collider& other) {
  // Only a tip back from being switched off: any other touch counts from its first stay.
  const int i = contact_index(other.node().name());
  if (i < 0) return;
  TipContact& t = tips_[static_cast<std::size_t>(i)];
  if (t.back_on && t.collider.get() == &other) contact(i) = true;
}

void MyGrabbableObject_2::on_trigger_stay(host::Collider& other) {
  const int i = contact_index(other.node().name());
  if (i < 0) return;
  contact(i) = true;
  tips_[static_cast<std::size_t>(i)].collider = host::Ref<host::Collider>(other);
}

void MyGrabbableObject_2::on_trigger_exit(host::Collider& other) {
  const int i = contact_index(other.node().name());
  if (i >= 0) contact(i) = false;
}

bool MyGrabbableObject_2::IsFingersProximityRight() const {
  return rightHandTracking->RightInterFingersDistance() < GrabDistance;
}

bool MyGrabbableObject_2::IsFingersProximityLeft() const {
  return leftHandTracking->LeftInterFingersDistance() < GrabDistance;
}

void MyGrabbableObject_2::setProperties() {
  // Left hand first, then right: when both close in one frame the right one ends up holding.
  const bool left = canAttachLeft();
  if (left && !isInGrabbingTriggerLeft) {
    isInGrabbingTriggerLeft = true;
    SetHandGrabbed(Hand::Left);
  } else if (!left && isInGrabbingTriggerLeft) {
    isInGrabbingTriggerLeft = false;
    if (handGrabbed == Hand::Left && !pernamentGrab) SetHandGrabbed(Hand::None);
  }
  const bool right = canAttachRight();
  if (right && !isInGrabbingTriggerRight) {
    isInGrabbingTriggerRight = true;
    SetHandGrabbed(Hand::Right);
  } else if (!right && isInGrabbingTriggerRight) {
    isInGrabbingTriggerRight = false;
    if (handGrabbed == Hand::Right && !pernamentGrab) SetHandGrabbed(Hand::None);
  }
}

void MyGrabbableObject_2::SetHandGrabbed(Hand value) {
  if (value == handGrabbed) return;
  if (!pernamentGrab) {
    if (value == Hand::None)
      GrabNone();
    else
      Grab(value == Hand::Left ? "left" : "right");
    handGrabbed = value;
    return;
  }
  if (instantCheck) return;
  if (value == Hand::None) {
    handGrabbed = Hand::None;  // the object stays in the hand
    return;
  }
  const bool lock = value == Hand::Right ? canGrabRight : canGrabLeft;
  if (!lock) return;
  // A recorded pose that is missing would fail after the object was attached to the
  // hand; it is checked first, so that a missing pose changes nothing.
  const int slot = value == Hand::Right ? 0 : 1;
  if (CustomPositionAndRotation && (static_cast<std::size_t>(slot) >= grab.size() || !grab[slot])) {
    // Reported, not thrown: the other hand's check in the same frame still runs.
    world().report_error(*this, "HandGrabbed",
                         fmt::format("grab[{}] holds no recorded pose for the {} hand (CustomPositionAndRotation)",
                                     slot, value == Hand::Right ? "right" : "left"));
    return;
  }
  log().info(fmt::format("{} + {}", node().name(), value == Hand::Right ? "Right" : "Left"));
  const Hand other = value == Hand::Right ? Hand::Left : Hand::Right;
  const bool repick = handGrabbed == other;
  if (repick) {
    zapnoutPrsty("");
    GrabNone();
  }
  instantGrab(value == Hand::Right ? "right" : "left", repick);
  handGrabbed = value;
}

// The zone that holds the object (its parent), named in the trace of a grab that takes it out.
std::string MyGrabbableObject_2::holding_zone() const {
  const host::SceneNode* p = node().parent();
  return p && p->get_component<SnapDropZone_2>() ? p->name() : std::string();
}

void MyGrabbableObject_2::Grab(const std::string& hand) {
  host::SceneNode& h = hand == "left" ? *leftHand : *rightHand;
  host::Rigidbody& body = *kinem;
  const std::string zone = holding_zone();
  node().set_parent(&h, true);
  (hand == "left" ? canGrabLeft : canGrabRight) = false;
  body.useGravity = false;
  body.isKinematic = false;
  isSnapped = true;
  snapZone = false;
  trace_event("grab", hand == "left" ? Hand::Left : Hand::Right, false, zone);
  OnPick.invoke();
  body.velocity = stop;
  body.angularVelocity = stop;
}

void MyGrabbableObject_2::instantGrab(const std::string& hand, bool isRepick) {
  host::SceneNode& h = hand == "left" ? *leftHand : *rightHand;
  host::Rigidbody& body = *kinem;
  const std::string zone = holding_zone();
  node().set_parent(&h, true);
  (hand == "left" ? canGrabLeft : canGrabRight) = false;
  handGrab = hand;
  if (CustomPositionAndRotation) {
    const CustomGrab& pose = *grab[hand == "left" ? 1 : 0];  // checked before the grab began
    node().set_local_position(pose.position);
    node().set_local_euler_angles(pose.rotation);
  }
  body.useGravity = false;
  body.isKinematic = true;
  IsAlreadyGrabbed = true;
  snapZone = false;
  trace_event(isRepick ? "hand_swap" : "grab", hand == "left" ? Hand::Left : Hand::Right, true, zone);
  if (isRepick)
    onHandSwap.invoke();
  else
    OnPick.invoke();
  body.velocity = stop;
  body.angularVelocity = stop;
}

void MyGrabbableObject_2::GrabNone() {
  if (snapZone) return;  // a snap zone owns the object
  const Hand was = handGrabbed;
  if (node_gone_) {
    // Released because the object is destroyed with its node (also when its scene ends
    // or the application quits): node and body go with it, and of the callbacks only
    // those whose targets still live are called.
    trace_event("release", was, pernamentGrab);
    OnDrop.invoke_live();
    isSnapped = false;
    return;
  }
  host::Rigidbody& body = *kinem;
  node().set_parent(nullptr, true);
  body.useGravity = rememberGravity;
  body.isKinematic = rememberKinematic;
  trace_event("release", was, pernamentGrab);
  OnDrop.invoke();
  isSnapped = false;
  if (!canSnapToSnapzone) body.isKinematic = true;
  if (body.useGravity) body.isKinematic = false;
}

void MyGrabbableObject_2::zapnoutPrsty(const std::string&) {
  if (handGrab == "left")
    canGrabLeft = true;
  else if (handGrab == "right")
    canGrabRight = true;
  handGrab.clear();
}

void MyGrabbableObject_2::vypnoutPrsty(const std::string& prst) {
  auto off = [](const host::List<host::Ref<host::SceneNode>>& fingers) {
    for (const auto& f : fingers)
      if (auto* c = f->get_component<host::Collider>()) c->set_enabled(false);
  };
  if (prst == "right" || prst == "both") off(rightHandTracking->OtherFingers);
  if (prst == "left" || prst == "both") off(leftHandTracking->OtherFingers);
}

void MyGrabbableObject_2::release_for_respawn() {
  if (handGrabbed == Hand::None) return;
  if (!pernamentGrab) {
    SetHandGrabbed(Hand::None);  // the release of a physics hold
    return;
  }
  // A permanent grab ends only here (or by a hand swap, a zone, its destruction): the
  // same release as at a hand swap, then no hand holds it.
  GrabNone();
  handGrabbed = Hand::None;
}

void MyGrabbableObject_2::on_destroy() {
  if (!ready_) return;
  // Only the component may be destroyed while the node lives on: the object is then
  // released as at any other drop (detached, its body as at start).
  node_gone_ = node().destroyed();
  if (handGrabbed == Hand::Left) {
    SetHandGrabbed(Hand::None);
    zapnoutPrsty("");
  }
  if (handGrabbed == Hand::Right) {
    SetHandGrabbed(Hand::None);
    zapnoutPrsty("");
  }
}

void MyGrabbableObject_2::trace_event(const char* kind, Hand hand, bool permanent, const std::string& zone) {
  if (!world().tracing()) return;
  nlohmann::json data = {{"object", node().name()},
                         {"path", node().path()},
                         {"hand", std::string(to_string(hand))},
                         {"zone", zone},
                         {"permanent", permanent},
                         {"contacts",
                          {{"pravy_palec", pravy_palec},
                           {"pravy_prst", pravy_prst},
                           {"levy_palec", levy_palec},
                           {"levy_prst", levy_prst}}},
                         {"locks", {{"canGrabLeft", canGrabLeft}, {"canGrabRight", canGrabRight}}},
                         // A release is traced before OnDrop runs, as the object is afterwards.
                         {"isSnapped", std::string_view(kind) == "release" ? false : isSnapped},
                         {"snapZone", snapZone}};
  if (std::string_view(kind) == "hand_swap")
    data["from"] = std::string(to_string(hand == Hand::Left ? Hand::Right : Hand::Left));
  world().trace(kind, std::move(data));
}

}  // namespace rehabvr::hands
