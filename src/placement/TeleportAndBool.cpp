/*
 * Takes the trainee to a station behind the fade sphere and reports progress to the scenario
 * runner. teleport checks its parts in the caller and then starts teleportace, which counts,
 * covers, moves, fires Do, clears and reports, in that order. The two recenter operations share
 * again(), which repeats only the covered move and leaves the runner alone.
 */
#include "placement/TeleportAndBool.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/world.hpp"
#include "placement/Koule_anim.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "scenario/IProgress.hpp"

namespace rehabvr::placement {

void TeleportAndBool::bind(host::Binder<TeleportAndBool>& b) {
  b.field("recenter", &TeleportAndBool::recenter)
      .field("koule", &TeleportAndBool::koule)
      .field("Do", &TeleportAndBool::Do)
      .field("progress", &TeleportAndBool::progress)
      .op("teleport", &TeleportAndBool::teleport)
      .op("recenterDo", &TeleportAndBool::recenterDo)
      .op("recenterDoNoRot", &TeleportAndBool::recenterDoNoRot);
}

void TeleportAndBool::check(host::ConfigCheck& c) const {
  // An empty reference passes this test; the field's description marks it as required.
  if (const host::Component* p = progress.get(); p && !dynamic_cast<const scenario::IProgress*>(p))
    c.error("progress", fmt::format("{} is not a scenario runner", p->describe()));
}

void TeleportAndBool::awake() {
  // Said at load, so a station that cannot work is found before anyone teleports.
  if (host::Component* c = progress.get(); c && !dynamic_cast<scenario::IProgress*>(c))
    log().warning(fmt::format("{}: progress ({}) is not a scenario runner; the station cannot teleport", describe(),
                              c->describe()));
}

scenario::IProgress& TeleportAndBool::runner() const {
  host::Component& c = *progress;
  // The field holds a plain component, so the cast finds out at run time whether its class also
  // implements IProgress.
  auto* p = dynamic_cast<scenario::IProgress*>(&c);
  if (!p) throw host::AuthoringError(fmt::format("progress ({}) is not a scenario runner", c.describe()));
  return *p;
}

// The operation name goes into the message, so the log tells which of the three entry points was
// refused.
void TeleportAndBool::require_placement(std::string_view operation) const {
  if (!recenter)
    throw host::AuthoringError(fmt::format("{}: recenter (the station's recenter component) is not set", operation));
  if (!koule) throw host::AuthoringError(fmt::format("{}: koule (the fade sphere) is not set", operation));
  recenter->require_ready();
  (void)koule->material();
}

void TeleportAndBool::teleport() {
  // Without the runner nothing moves, not even the counter. Without the sphere or the
  // recenter component the teleport cannot happen either, but the counter is raised as
  // the teleport's first step, so that it still counts the stations fired.
  scenario::IProgress& p = runner();
  try {
    require_placement("teleport");
  } catch (const host::AuthoringError&) {
    // Raised here only on the failing path; on the other path teleportace raises it. Either way
    // one call counts once, and the error still reaches the caller.
    raise_counter(p);
    throw;
  }
  start_routine("teleportace", teleportace());
}

void TeleportAndBool::raise_counter(scenario::IProgress& p) {
  const std::int32_t count = p.teleportIndex();
  // Adding 1 to the largest int32 would be signed overflow, which is undefined in C++.
  if (count == std::numeric_limits<std::int32_t>::max())
    log().warning(fmt::format("{}: the teleport counter is at its maximum and stays there", describe()));
  else
    p.SetTeleportIndex(count + 1);
}

host::TimedRoutine TeleportAndBool::teleportace() {
  {
    // The block ends the reference before the first wait. The runner may go away while the routine
    // is suspended, so the last step looks it up again.
    scenario::IProgress& p = runner();
    raise_counter(p);
    if (world().tracing())
      world().trace("teleport", {{"node", node().path()}, {"phase", "start"}, {"teleportIndex", p.teleportIndex()}});
  }
  koule->KouleUP();
  // Longer than the sphere's default ramp of 1.8 s, so with that default the cover is complete
  // when the rig moves.
  co_await host::wait_seconds(2.0);
  recenter->ResetVRPosition();
  if (world().tracing()) world().trace("teleport", {{"node", node().path()}, {"phase", "moved"}});
  Do.invoke();
  co_await host::wait_seconds(0.5);
  koule->KouleDown();
  co_await host::wait_seconds(0.9);
  if (world().tracing()) world().trace("teleport", {{"node", node().path()}, {"phase", "done"}});
  // Comes at 2.0 + 0.5 + 0.9 = 3.4 s. With the default ramp of 1.8 s the clearing is then halfway,
  // at alpha 0.5, so the report does not wait for a fully clear view.
  runner().TeleportDone();
}

void TeleportAndBool::recenterDo() {
  require_placement("recenterDo");
  start_routine("recenterDoAgain", recenterDoAgain());
}

void TeleportAndBool::recenterDoNoRot() {
  require_placement("recenterDoNoRot");
  start_routine("recenterDoNotRot", recenterDoNotRot());
}

host::TimedRoutine TeleportAndBool::recenterDoAgain() { return again(true); }

host::TimedRoutine TeleportAndBool::recenterDoNotRot() { return again(false); }

// Waits 1.5 s before the move where teleportace waits 2 s.
host::TimedRoutine TeleportAndBool::again(bool with_rotation) {
  koule->KouleUP();
  co_await host::wait_seconds(1.5);
  if (with_rotation)
    recenter->ResetVRPosition();
  else
    recenter->ResetVRPositionNoRot();
  co_await host::wait_seconds(0.1);
  koule->KouleDown();
  co_await host::wait_seconds(0.1);
}

}  // namespace rehabvr::placement
