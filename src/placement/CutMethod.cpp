/*
 * Runs a timed cut between two sets of nodes while an animated sphere hides the view. Strih checks
 * the animator and both lists in the caller, then starts CutMetoda, which fires the triggers and
 * does the swap. Both timing and swap live in that routine, so it stops with this component's
 * node.
 */
#include "placement/CutMethod.hpp"

#include <fmt/format.h>

#include "host/world.hpp"

namespace rehabvr::placement {

void CutMethod::bind(host::Binder<CutMethod>& b) {
  b.field("kouleAni", &CutMethod::kouleAni)
      .field("objsOff_1", &CutMethod::objsOff_1)
      .field("objsOn_1", &CutMethod::objsOn_1)
      .field("afterEvent", &CutMethod::afterEvent)
      .op("Strih", &CutMethod::Strih);
}

void CutMethod::start() {
  for (std::size_t i = 0; i < objsOff_1.size(); ++i) {
    host::SceneNode* n = objsOff_1.items()[i].get();
    // Empty slots are passed over here; check_slots rejects them when the cut is asked for.
    if (n && (n == &node() || node().is_descendant_of(*n)))
      log().warning(
          fmt::format("{}: objsOff_1[{}] ({}) holds the cut itself; a cut stops with the view covered when it "
                      "switches that node off",
                      describe(), i, n->path()));
  }
}

namespace {
void check_slots(const host::List<host::Ref<host::SceneNode>>& list, const char* field) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list.items()[i])
      throw host::AuthoringError(fmt::format("{}[{}] holds no node; the cut does not start", field, i));
}
}  // namespace

void CutMethod::Strih() {
  (void)*kouleAni;
  check_slots(objsOff_1, "objsOff_1");
  check_slots(objsOn_1, "objsOn_1");
  start_routine("CutMetoda", CutMetoda());
}

host::TimedRoutine CutMethod::CutMetoda() {
  kouleAni->SetTrigger("Up");
  co_await host::wait_seconds(1.5);
  // Off runs before on, so a node listed in both sets ends up active.
  for (const auto& n : objsOff_1) n->set_active(false);
  for (const auto& n : objsOn_1) n->set_active(true);
  if (world().tracing()) world().trace("cut", {{"node", node().path()}, {"phase", "swapped"}});
  co_await host::wait_seconds(0.1);
  kouleAni->SetTrigger("Down");
  co_await host::wait_seconds(0.1);
  // Comes last, 0.1 s after "Down", so the callbacks run when the swap is complete.
  afterEvent.invoke();
}

}  // namespace rehabvr::placement
