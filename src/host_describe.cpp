// What the host's own components' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void describe_host_components(host::Registry& r) {
  r.describe_type("Collider", "A physics shape on the node; a trigger reports entries, stays and leaves instead of colliding.");
  r.describe_field("Collider", "shape", "Box, Sphere or Capsule");
  r.describe_field("Collider", "center", "centre in the node's local space");
  r.describe_field("Collider", "size", "box: full extents, scaled by the node's scale");
  r.describe_field("Collider", "radius", "sphere and capsule radius, metres").minimum = 0;
  r.describe_field("Collider", "height", "capsule: full height along direction, metres").minimum = 0;
  auto& direction = r.describe_field("Collider", "direction", "capsule axis: 0 = X, 1 = Y, 2 = Z");
  direction.minimum = 0;
  direction.maximum = 2;
  r.describe_field("Collider", "isTrigger", "reports overlaps instead of colliding");
  auto& layer = r.describe_field("Collider", "layer", "physics layer");
  layer.minimum = 0;
  layer.maximum = 31;

  r.describe_type("Rigidbody", "Moves the node by physics.");
  r.describe_field("Rigidbody", "mass", "kilograms").minimum = 0;
  r.describe_field("Rigidbody", "isKinematic", "moved by the scene, not by forces");
  r.describe_field("Rigidbody", "useGravity", "whether gravity pulls it");
  r.describe_field("Rigidbody", "velocity", "initial velocity, metres per second");
  r.describe_field("Rigidbody", "angularVelocity", "initial angular velocity, radians per second");

  r.describe_type("AudioSource", "Plays a clip at the node.");
  r.describe_field("AudioSource", "clip", "the clip Play plays (a sound file relative to the scene directory)");
  r.describe_field("AudioSource", "playOnAwake", "plays the clip as soon as the component is created");
  r.describe_field("AudioSource", "loop", "plays the clip over and over");
  auto& volume = r.describe_field("AudioSource", "volume", "0 silent .. 1 full");
  volume.minimum = 0;
  volume.maximum = 1;
  r.describe_op("AudioSource", "Play", "plays the clip from its start");
  r.describe_op("AudioSource", "Stop", "stops playing");
  r.describe_op("AudioSource", "PlayOneShot", "plays the given clip once, over what plays");

  r.describe_type("Animator", "Runs an animator controller: states, parameters and transitions.");
  r.describe_field("Animator", "controller", "the animator controller (a file relative to the scene directory, or inline)");
  r.describe_op("Animator", "SetTrigger", "sets a trigger parameter");
  r.describe_op("Animator", "ResetTrigger", "clears a trigger parameter");
  r.describe_op("Animator", "Play", "switches to the named state");

  r.describe_type("TextLabel", "Text shown at the node.");
  r.describe_field("TextLabel", "text", "the text");
  r.describe_field("TextLabel", "color", "RGBA, each 0..1");
  r.describe_field("TextLabel", "size", "text height, metres").minimum = 0;
  r.describe_op("TextLabel", "SetText", "replaces the text");

  r.describe_type("XrRig", "The trainee's head and hands (tracking space, eye anchor, hand anchors).");
  r.describe_type("XrHand", "One tracked hand of the rig.");
  r.describe_field("XrHand", "hand", "Left or Right");
  r.describe_field("XrHand", "tracked", "whether the hand starts tracked");

  r.describe_type("TouchCounter", "Counts entries of colliders with otherTag into the node's trigger.");
  r.describe_field("TouchCounter", "otherTag", "tag of the colliders that count");
  r.describe_field("TouchCounter", "onTouch", "callbacks of every counted entry");
  r.describe_op("TouchCounter", "Reset", "sets the count to zero");
  r.describe_op("TouchCounter", "LogCount", "writes the count to the log");
}

}  // namespace rehabvr
