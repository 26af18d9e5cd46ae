#pragma once
// A teleport station: the recenter component of a place of the scene, the fade sphere
// and the scenario runner whose teleport counter and current step the station updates.
//
// teleport(): the runner's counter goes up at once; the view is covered; 2 s later the
// rig is recentered onto the station's recenter node (facing its `degree`) and `Do`
// fires; 0.5 s later the view clears; 0.9 s after that the runner hears TeleportDone()
// (the linear runner sets flag 0 of its current entry, the element/step runner
// completes its step "Teleport").
//
// `progress` may be either runner: anything that offers the progress interface.
// Every field is checked before anything is seen: a station without `progress` changes
// nothing; one without `koule` or `recenter` raises the counter (the teleport's first
// step) and stops there with a scene-authoring error.
#include <string_view>

#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"

namespace rehabvr::scenario {
class IProgress;
}

namespace rehabvr::placement {

class Recenter_CameraUplneNovy;
class Koule_anim;

class TeleportAndBool : public host::Component {
 public:
  static constexpr const char* kTypeName = "TeleportAndBool";
  static void bind(host::Binder<TeleportAndBool>& b);
  void check(host::ConfigCheck& c) const;

  // Authored.
  host::Ref<Recenter_CameraUplneNovy> recenter;  // the station's recenter component
  host::Ref<Koule_anim> koule;                   // the fade sphere
  host::EventHook Do;                            // fired right after the trainee has been moved
  host::Ref<host::Component> progress;           // the scenario runner (its progress interface)

  void awake() override;

  void teleport();
  void recenterDo();
  void recenterDoNoRot();

  host::TimedRoutine teleportace();
  host::TimedRoutine recenterDoAgain();
  host::TimedRoutine recenterDoNotRot();

 private:
  // The runner's progress interface; throws a scene-authoring error when `progress`
  // is missing or is not a scenario runner.
  scenario::IProgress& runner() const;
  void require_placement(std::string_view operation) const;
  void raise_counter(scenario::IProgress& p);
  host::TimedRoutine again(bool with_rotation);
};

}  // namespace rehabvr::placement
