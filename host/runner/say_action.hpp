#pragma once
// The trainee script's "say" action: the trainee says something into the simulated
// microphone at the action's scene time.
//
//   {"at": 3.0, "action": "say", "file": "yes.wav", "gain": 0.8, "noise": 0.005}
//
// "file": a sound file libsndfile reads (any rate, any channel count), relative to
// the script's directory (may be left out when "noise" is given); it is read when the script is read, averaged to mono and
// resampled to 44100 Hz. "gain" (default 1) scales it. "noise" (optional) sets the
// room's steady noise floor from this time on, as a mean magnitude (0: silence).
// The samples reach the microphone in sample time as the frames pass: the sound
// begins at sample round(at x 44100) of the capture whatever the frame rate.
// Without the simulated microphone (rehabvr run --microphone none or a real device)
// nothing hears it: the action logs a warning and the script goes on.
#include <string>

#include "host/runner/trainee_script.hpp"

namespace rehabvr::host::runner {

// `base_dir`: the directory relative file names are read from.
ActionHandler say_action(std::string base_dir);

}  // namespace rehabvr::host::runner
