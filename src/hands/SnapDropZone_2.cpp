/*
 * Takes grabbable objects that enter the zone's trigger and, depending on snapMode, sends them
 * back, destroys them or glides them onto the highlight child. An entry passes through
 * on_trigger_enter, CheckCanSnap and Snapping, which starts the UpdateTransformDimensions routine
 * for the movement over the following frames; an exit goes through Unsnap. Flags on the object
 * itself carry the state from entry to exit, while viditelnost drives the highlight's visibility
 * in the per-frame update.
 */
#include "hands/SnapDropZone_2.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hands/MyGrabbableObject_2.hpp"
#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::hands {

using Mode = SnapDropZone_2::SnapMode;

void SnapDropZone_2::bind(host::Binder<SnapDropZone_2>& b) {
  b.field("highlightObjectModel", &SnapDropZone_2::highlightObjectModel)
      .field("snapChoose", &SnapDropZone_2::snapChoose)
      .field("snapMode", &SnapDropZone_2::snapMode)
      .field("identification", &SnapDropZone_2::identification)
      .field("showAlwaysHighlight", &SnapDropZone_2::showAlwaysHighlight)
      .field("autoSnap", &SnapDropZone_2::autoSnap)
      .field("snapDuration", &SnapDropZone_2::snapDuration)
      .field("onSnap", &SnapDropZone_2::onSnap)
      .field("unSnap", &SnapDropZone_2::unSnap)
      .field("viditelnost", &SnapDropZone_2::viditelnost);
}

std::string_view to_string(SnapDropZone_2::SnapMode mode) {
  switch (mode) {
    case Mode::Normal: return "Normal";
    case Mode::Repick: return "Repick";
    case Mode::Respawn: return "Respawn";
    case Mode::Delete: return "Delete";
    case Mode::Infinite: return "Infinite";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "?";
}

namespace {
constexpr const char* kNoHighlight =
    "the zone has no child \"HighLight\": it needs one to show where objects go; it snaps nothing";
}

void SnapDropZone_2::start() {
  // A zone that sends objects back needs no highlight; every other one would fail
  // half-way through a snap without it.
  if (snapMode != Mode::Respawn && !node().find_child(kHighlightName)) {
    world().report_error(*this, "start", kNoHighlight);
    highlight_reported_ = true;
  }
}

// Throws where start and on_trigger_enter only report, so code in the middle of a snap can use the
// reference without a null test.
host::SceneNode& SnapDropZone_2::highlight() const {
  host::SceneNode* h = node().find_child(kHighlightName);
  if (!h) throw host::AuthoringError(kNoHighlight);
  return *h;
}

void SnapDropZone_2::check(host::ConfigCheck& c) const {
  if (snapMode != SnapMode::Respawn) c.child(node(), kHighlightName, "");
  // The identification test has to search the scene, so without a world the check ends after the
  // highlight.
  if (!c.world()) return;
  // The objects that could reach the zone: the scene's grabbable objects.
  std::vector<std::string> names;
  const bool by_tag = snapChoose == SnapChooses::Tag;
  // Walks each tree depth first and keeps each tag or name once. It is a std::function because the
  // lambda has to call itself for the children.
  std::function<void(const host::SceneNode&)> visit = [&](const host::SceneNode& n) {
    if (!n.get_components<MyGrabbableObject_2>().empty()) {
      const std::string& key = by_tag ? n.tag() : n.name();
      if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
    }
    for (const auto& ch : n.children())
      if (ch) visit(*ch);
  };
  for (const auto& root : c.world()->roots())
    if (root) visit(*root);
  if (std::find(names.begin(), names.end(), identification) != names.end()) return;
  c.warning("identification",
            fmt::format("no grabbable object of the scene has the {} \"{}\": the zone snaps nothing{}",
                        by_tag ? "tag" : "name", identification,
                        names.empty() ? std::string(" (the scene has no MyGrabbableObject_2)")
                                      : host::did_you_mean(identification, names)));
}

// Compares the whole string exactly; any choice other than Tag compares the node name.
bool SnapDropZone_2::recognised(const host::SceneNode& n) const {
  return snapChoose == SnapChooses::Tag ? n.tag() == identification : n.name() == identification;
}

void SnapDropZone_2::update() {
  Visible();
  CreateHighlightersInEditor();
  CheckVisibility();
}

void SnapDropZone_2::CheckVisibility() {
  host::SceneNode* h = node().find_child(kHighlightName);
  // With showAlwaysHighlight set, the highlight's active flag is left as it is and viditelnost has
  // no effect here.
  if (!h || showAlwaysHighlight) return;
  if (viditelnost) {
    h->set_active(true);
  } else {
    log().info("POOF");
    h->set_active(false);
  }
}

void SnapDropZone_2::on_trigger_enter(host::Collider& other) {
  host::SceneNode& n = other.node();
  MyGrabbableObject_2* g = n.get_component<MyGrabbableObject_2>();
  // Handled before recognised is asked, so a Respawn zone sends back any grabbable object,
  // whatever its name or tag.
  if (g && snapMode == Mode::Respawn) {
    // Read while the hold still stands, so the trace below can name the hand.
    const std::string hand(to_string(g->HandGrabbed()));
    g->instantCheck = false;
    // A held object that is sent back leaves the hand: otherwise it would still count
    // as held, and that hand could never pick it up again.
    g->release_for_respawn();
    n.set_position(g->originPos);
    n.set_rotation(g->originRot);
    n.set_parent(g->parental.get(), true);
    g->zapnoutPrsty("");
    trace_event("snap", n, hand);
    return;
  }
  if (!g || !recognised(n)) return;
  // Checked before anything changes: without its highlight the zone snaps nothing,
  // and says so once (at start, or at the first entry if it lost it later).
  if (!node().find_child(kHighlightName)) {
    if (!highlight_reported_) world().report_error(*this, "on_trigger_enter", kNoHighlight);
    highlight_reported_ = true;
    return;
  }
  CheckCanSnap(*g);
}

void SnapDropZone_2::CheckCanSnap(MyGrabbableObject_2& g) {
  // Both lookups are made before the snap (which hides the highlight).
  host::SceneNode& h = highlight();
  const host::SceneNode* t = node().find_child(g.node().name());
  // Cleared even when the snap below is refused; on_trigger_exit sets it again.
  g.canSnapToSnapzone = false;
  // An object that a zone already owns is refused. Otherwise autoSnap takes it straight out of a
  // physics hold, while without autoSnap an object with isSnapped true is left in the hand.
  if (!g.snapZone && (autoSnap || !g.isSnapped)) {
    g.node().set_parent(nullptr, true);
    // Set before Snapping, so a further enter event for the same object finds it owned and starts
    // no second glide.
    g.snapZone = true;
    Snapping(g.node());
  }
  // A child that already bore the object's name at entry, possibly the object itself, keeps
  // viditelnost from being raised.
  if (!showAlwaysHighlight && !h.active_in_hierarchy() && !t) viditelnost = true;
}

void SnapDropZone_2::Snapping(host::SceneNode& obj) {
  MyGrabbableObject_2* gp = obj.get_component<MyGrabbableObject_2>();
  if (!gp) throw host::AuthoringError(fmt::format("{} has no MyGrabbableObject_2 to snap", obj.path()));
  MyGrabbableObject_2& g = *gp;
  host::SceneNode& h = highlight();
  // Taken before the next line resets it, so the trace still names the hand the object came from.
  const std::string hand(to_string(g.HandGrabbed()));
  g.SetHandGrabbed(MyGrabbableObject_2::Hand::None);
  bool reEnablePick = true;
  switch (snapMode) {
    case Mode::Respawn: return;
    case Mode::Delete:
      g.zapnoutPrsty("");
      // Traced before the node is destroyed, because the trace reads its name and path.
      trace_event("snap", obj, hand);
      obj.destroy();
      return;
    // Unlike Normal and Repick, this leaves the zone's own collider on, so further objects can
    // still enter, and it does not touch viditelnost.
    case Mode::Infinite: {
      g.instantCheck = false;
      g.zapnoutPrsty("");
      const host::Vec3 end_scale = h.local_scale();
      h.set_active(false);
      obj.set_parent(&node(), true);
      trace_event("snap", obj, hand);
      start_routine("UpdateTransformDimensions",
                    UpdateTransformDimensions(host::Ref<host::SceneNode>(obj), host::Ref<host::SceneNode>(h), end_scale,
                                              snapDuration, true));
      onSnap.invoke();
      return;
    }
    case Mode::Repick:
      g.instantCheck = false;
      if (auto* c = node().get_component<host::Collider>()) c->set_enabled(false);
      break;
    case Mode::Normal:
      if (auto* c = node().get_component<host::Collider>()) c->set_enabled(false);
      // Unsnap later requires this flag, so of the modes here only a Normal snap can lead to an
      // unSnap event.
      g.wasSnapped = true;
      reEnablePick = false;
      break;
  }
  g.zapnoutPrsty("");
  const host::Vec3 end_scale = h.local_scale();
  // Only hidden, not removed: the routine goes on reading its position and rotation as the target.
  h.set_active(false);
  // As a child of the zone the object shares the highlight's parent space, so the highlight's
  // local scale can serve as its final local scale.
  obj.set_parent(&node(), true);
  trace_event("snap", obj, hand);
  start_routine("UpdateTransformDimensions",
                UpdateTransformDimensions(host::Ref<host::SceneNode>(obj), host::Ref<host::SceneNode>(h), end_scale,
                                          snapDuration, reEnablePick));
  viditelnost = false;
  onSnap.invoke();
}

// Moves the object to the highlight in one step per frame. The object must exist when the routine
// starts, but either node may vanish while it waits, so both references are fetched again after
// each wait and a step without both nodes moves nothing.
host::TimedRoutine SnapDropZone_2::UpdateTransformDimensions(host::Ref<host::SceneNode> ioCheck,
                                                             host::Ref<host::SceneNode> endSettings,
                                                             host::Vec3 endScale, float duration, bool reEnablePick) {
  host::SceneNode& obj = *ioCheck;
  auto body_of = [](host::SceneNode& n) -> host::Rigidbody& {
    host::Rigidbody* b = n.get_component<host::Rigidbody>();
    if (!b) throw host::AuthoringError(fmt::format("{} has no Rigidbody to glide", n.path()));
    return *b;
  };
  // Collider and grab component stay off during the glide, so the object cannot be gripped on the
  // way.
  if (auto* c = obj.get_component<host::Collider>()) c->set_enabled(false);
  if (auto* g = obj.get_component<MyGrabbableObject_2>()) g->set_enabled(false);
  float elapsed = 0.0f;
  const host::Vec3 start_position = obj.position();
  const host::Quat start_rotation = obj.rotation();
  const host::Vec3 start_scale = obj.local_scale() / node().local_scale();
  body_of(obj).isKinematic = true;
  // With duration 0.5 and frames of 0.25, t is 0.5, then 1; since 0.5 <= 0.5 still holds, a third
  // step runs with t clamped to 1. A duration of 0 gives a single step with t at 1.
  while (elapsed <= duration) {
    // The frame time, also in the first step (run inside the physics step of the entry).
    elapsed += static_cast<float>(world().frame_duration());
    const float t = duration > 0.0f ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    host::SceneNode* o = ioCheck.get();
    host::SceneNode* e = endSettings.get();
    if (o && e) {
      // The target is read anew in each step, so the glide follows a zone that moves, while the
      // start pose stays fixed.
      o->set_position(start_position + (e->position() - start_position) * t);
      host::Quat end = e->rotation();
      if (glm::dot(start_rotation, end) < 0.0f) end = -end;  // the shorter way round
      // A linear blend of two unit quaternions is shorter than 1 in between, about 0.71 halfway
      // through a half turn, so it must be normalised to remain a rotation.
      o->set_rotation(glm::normalize(start_rotation * (1.0f - t) + end * t));
      o->set_local_scale(start_scale + (endScale - start_scale) * t);
    }
    co_await host::next_frame();
  }
  host::SceneNode* o = ioCheck.get();
  host::SceneNode* e = endSettings.get();
  // Sets the exact end values without blending, which also covers a negative duration, for which
  // the loop never runs.
  if (o && e) {
    o->set_position(e->position());
    o->set_rotation(e->rotation());
    o->set_local_scale(endScale);
  }
  if (o) {
    // The body is left kinematic after the glide, so gravity does not pull the object off its
    // place.
    body_of(*o).isKinematic = true;
    // True for Repick and Infinite, whose objects can be gripped again from here on; after a
    // Normal snap the routine leaves collider and component off.
    if (reEnablePick) {
      if (auto* c = o->get_component<host::Collider>()) c->set_enabled(true);
      if (auto* g = o->get_component<MyGrabbableObject_2>()) g->set_enabled(true);
    }
  }
}

void SnapDropZone_2::on_trigger_exit(host::Collider& other) {
  host::SceneNode& n = other.node();
  host::SceneNode* h = node().find_child(kHighlightName);
  MyGrabbableObject_2* g = n.get_component<MyGrabbableObject_2>();
  // Done ahead of the filters below, so it applies to any grabbable object that leaves, recognised
  // or not.
  if (g) g->canSnapToSnapzone = true;
  if (!g || !h || !recognised(n)) return;
  Unsnap(*g, *h);
}

void SnapDropZone_2::Unsnap(MyGrabbableObject_2& g, host::SceneNode& h) {
  // Holds only once a new grab has cleared snapZone and the object is in a physics hold. An object
  // the zone still owns has snapZone true, so its exit changes nothing here; clearing wasSnapped
  // makes unSnap fire once per snap.
  if (!g.snapZone && g.isSnapped && g.wasSnapped) {
    g.snapZone = false;
    g.wasSnapped = false;
    if (snapMode != Mode::Infinite) h.set_active(true);
    trace_event("unsnap", g.node(), to_string(g.HandGrabbed()));
    unSnap.invoke();
  }
  if (h.active_in_hierarchy() && viditelnost) viditelnost = false;
}

void SnapDropZone_2::trace_event(const char* kind, const host::SceneNode& obj, std::string_view hand) {
  // Leaves before the names and paths are gathered, so an untraced run does not pay for them.
  if (!world().tracing()) return;
  world().trace(kind, {{"object", obj.name()},
                       {"path", obj.path()},
                       {"hand", std::string(hand)},
                       {"zone", node().name()},
                       {"zone_path", node().path()},
                       {"mode", std::string(to_string(snapMode))}});
}

}  // namespace rehabvr::hands
