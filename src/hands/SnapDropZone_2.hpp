#pragma once
// SnapDropZone_2: a trigger volume that takes recognised grabbable objects (by tag or
// by node name) out of the hand and glides them, over snapDuration seconds, onto the
// world pose and the local scale of its child "HighLight". The mode decides what the
// snap leaves behind:
//   Normal    the object stays, collider and grabbable off; the zone's collider off
//   Repick    as Normal, but the object can be picked up again when the glide ends
//   Respawn   every grabbable that enters goes back to where it started (no glide)
//   Delete    the object is destroyed
//   Infinite  as Repick, and the zone keeps its collider on for further objects
// The zone reports only through onSnap and unSnap.
#include <string>

#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/math.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"

namespace rehabvr::hands {

class MyGrabbableObject_2;

class SnapDropZone_2 : public host::Component {
 public:
  static constexpr const char* kTypeName = "SnapDropZone_2";
  static constexpr const char* kHighlightName = "HighLight";
  static void bind(host::Binder<SnapDropZone_2>& b);
  // Every mode but Respawn glides objects onto the child "HighLight"; identification
  // names (or tags) a grabbable object of the scene.
  void check(host::ConfigCheck& c) const;

  enum class SnapChooses { Tag = 0, Name = 1 };
  enum class SnapMode { Normal = 0, Repick = 1, Respawn = 2, Delete = 3, Infinite = 4 };

  // Authored.
  host::Ref<host::SceneNode> highlightObjectModel;  // authoring time only
  SnapChooses snapChoose = SnapChooses::Name;
  SnapMode snapMode = SnapMode::Normal;
  std::string identification;
  bool showAlwaysHighlight = true;
  bool autoSnap = false;
  float snapDuration = 1.0f;
  host::EventHook onSnap;
  host::EventHook unSnap;

  // Public run-time: the highlight is wanted visible (when showAlwaysHighlight is off).
  bool viditelnost = false;

  void start() override;
  void update() override;
  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;

  void CheckCanSnap(MyGrabbableObject_2& interactableObjectCheck);
  void Snapping(host::SceneNode& obj);
  void Unsnap(MyGrabbableObject_2& grabObject, host::SceneNode& checkForChild);
  host::TimedRoutine UpdateTransformDimensions(host::Ref<host::SceneNode> ioCheck,
                                               host::Ref<host::SceneNode> endSettings, host::Vec3 endScale,
                                               float duration, bool reEnablePick);
  void CheckVisibility();
  // Authoring-time helpers: nothing happens in the running application.
  void Visible() {}
  void CreateHighlightersInEditor() {}

 private:
  bool recognised(const host::SceneNode& n) const;
  // The child "HighLight"; a scene-authoring error when the zone has none.
  host::SceneNode& highlight() const;
  void trace_event(const char* kind, const host::SceneNode& obj, std::string_view hand);

  bool highlight_reported_ = false;  // the missing highlight was reported
};

std::string_view to_string(SnapDropZone_2::SnapMode mode);

}  // namespace rehabvr::hands

namespace rehabvr::host {

template <>
struct EnumNames<hands::SnapDropZone_2::SnapChooses> {
  static constexpr std::array<std::pair<const char*, hands::SnapDropZone_2::SnapChooses>, 2> values{
      {{"Tag", hands::SnapDropZone_2::SnapChooses::Tag}, {"Name", hands::SnapDropZone_2::SnapChooses::Name}}};
};

template <>
struct EnumNames<hands::SnapDropZone_2::SnapMode> {
  using M = hands::SnapDropZone_2::SnapMode;
  static constexpr std::array<std::pair<const char*, M>, 5> values{{{"Normal", M::Normal},
                                                                    {"Repick", M::Repick},
                                                                    {"Respawn", M::Respawn},
                                                                    {"Delete", M::Delete},
                                                                    {"Infinite", M::Infinite}}};
};

}  // namespace rehabvr::host
