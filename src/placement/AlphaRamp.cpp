/*
 * Runs a linear fade as a per-frame routine, handing each value to a callback and tracing the
 * first and last. The owner is held by reference across frames, so it must outlive the routine.
 */
#include "placement/AlphaRamp.hpp"

#include <algorithm>

#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::placement {

namespace {
void trace_fade(host::Component& owner, const std::string& name, const char* phase, float alpha) {
  host::World& world = owner.world();
  if (!world.tracing()) return;
  world.trace("fade", {{"node", owner.node().path()}, {"ramp", name}, {"phase", phase}, {"alpha", alpha}});
}
}  // namespace

host::TimedRoutine AlphaRamp(host::Component& owner, std::function<void(float)> write, float start, float end,
                             float duration, std::string name) {
  double t = 0.0;
  bool first = true;
  // From 0 to 1 over 1 s with 0.25 s frames, this writes 0, 0.25, 0.5 and 0.75.
  while (t < duration) {
    const float u = std::clamp(static_cast<float>(t / duration), 0.0f, 1.0f);
    const float alpha = start + u * (end - start);
    write(alpha);
    if (first) trace_fade(owner, name, "start", alpha);
    first = false;
    t += owner.delta_time();
    co_await host::next_frame();
  }
  // Lands exactly on the end value, and also covers a zero or negative duration, where the loop
  // never runs.
  write(end);
  if (first) trace_fade(owner, name, "start", end);
  trace_fade(owner, name, "end", end);
}

}  // namespace rehabvr::placement
