#pragma once
// A scene cut inside one scene: the animated fade sphere covers the view (trigger
// "Up"), two author-given sets of nodes are swapped while it is covered (objsOff_1
// switched off, then objsOn_1 on), the view clears (trigger "Down") and `afterEvent`
// fires.
//
//   0 s "Up"; 1.5 s swap; 1.6 s "Down"; 1.7 s afterEvent.
//
// Both lists are checked before the view is covered: an empty slot is a
// scene-authoring error and the cut does not start, so the trainee is never left in
// front of a covered view. A cut whose own node (or a parent of it) is switched off
// by the cut stops at the swap with the view covered; that is said at start.
#include "host/animation/animator.hpp"
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::placement {

class CutMethod : public host::Component {
 public:
  static constexpr const char* kTypeName = "CutMethod";
  static void bind(host::Binder<CutMethod>& b);
  void check(host::ConfigCheck& c) const {
    c.require_each(objsOff_1.items(), "objsOff_1");
    c.require_each(objsOn_1.items(), "objsOn_1");
  }

  // Authored.
  host::Ref<host::Animator> kouleAni;                 // the animated fade sphere's controller
  host::List<host::Ref<host::SceneNode>> objsOff_1;   // switched off during the cut
  host::List<host::Ref<host::SceneNode>> objsOn_1;    // switched on during the cut
  host::EventHook afterEvent;                         // fired when the cut is over

  void start() override;
  // Starts the cut and returns at once.
  void Strih();
  host::TimedRoutine CutMetoda();
};

}  // namespace rehabvr::placement
