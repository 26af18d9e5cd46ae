// What the voice components' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Attaches author-facing help text and a few constraints to the registry's entries for the two
// voice components. Types, fields and operations are addressed by string, so renaming one in its
// class means changing the literal here too.
void describe_voice_components(host::Registry& r) {
  // Must equal VoiceModuleHandler::kTypeName; the compiler does not compare the two.
  const char* vmh = "VoiceModuleHandler";
  r.describe_type(vmh,
                  "Keeps the microphone running and, while recognition is on, cuts out each utterance (from a sample "
                  "above the adaptive threshold to keepAliveDelay seconds of quiet) and classifies it as yes or no; "
                  "the answer goes to every ReactOnVoice.");
  // With the default offset 0.1, a mean loudness of 0.05 gives a threshold of 0.15.
  r.describe_field(vmh, "thresholdOffset",
                   "added to the mean loudness of the latest 4096 samples (full scale 1) to make the threshold")
      .minimum = 0;
  r.describe_field(vmh, "keepAliveDelay", "seconds of quiet that end an utterance").minimum = 0;
  // Both operations only set shouldRecord; the microphone capture itself runs on while the handler
  // is enabled.
  r.describe_op(vmh, "StartMicRecording", "switches recognition on");
  r.describe_op(vmh, "StopMicRecording", "switches recognition off");

  r.describe_type("ReactOnVoice",
                  "Relays the voice module's answers to the scene: while enabled it keeps recognition on and fires a "
                  "hook for every yes, no, start and end of an utterance.");
  // Selects only which handler is switched: the answer events are static, shared by all handlers.
  r.describe_field("ReactOnVoice", "voiceModuleHandler", "the handler whose recognition it switches on and off")
      .required = true;
  r.describe_field("ReactOnVoice", "OnYesEvent", "callbacks of an utterance classified as yes");
  r.describe_field("ReactOnVoice", "OnNoEvent", "callbacks of an utterance classified as no");
  r.describe_field("ReactOnVoice", "OnMicStartEvent", "callbacks of the start of an utterance");
  r.describe_field("ReactOnVoice", "OnMicStopEvent", "callbacks of the end of an utterance");
}

}  // namespace rehabvr
