#pragma once
// The alpha ramp shared by the fades: the scripted fade sphere (Koule_anim) and the
// text label that fades in at start (FadeAway).
//
// Every frame while t < duration the alpha becomes start + clamp(t / duration, 0, 1) ×
// (end − start), then t grows by the frame's duration and the ramp waits one frame; once
// t ≥ duration the alpha is set to `end` exactly and the ramp ends. The first write
// happens at once with alpha = start; a duration of 0 or less writes `end` at once and
// ends without waiting a frame.
//
// The ramp is a routine of `owner` (it stops with the owner's node). `write` sets the
// alpha of whatever the ramp fades; it may throw a scene-authoring error (a renderer or
// label that went away), which ends the ramp. The trace gets a "fade" event at the
// ramp's start and at its end, each with the alpha written.
#include <functional>
#include <string>

#include "host/component.hpp"
#include "host/routine.hpp"

namespace rehabvr::placement {

host::TimedRoutine AlphaRamp(host::Component& owner, std::function<void(float)> write, float start, float end,
                             float duration, std::string name);

}  // namespace rehabvr::placement
