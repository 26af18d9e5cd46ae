// What the host's own components' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Attaches author-facing text to the host's built-in types, from physics and sound through
// animation and XR to drawing, and to the data types they share, such as Material and
// AnimatorController. Entries are found by type name and member name given as strings, so these
// have to follow any renaming. Numeric limits are set on the entry that describe_field returns:
// directly on the call for a single bound, through a named reference where a field has two. The
// function only fills the registry passed in and keeps no state of its own.
void describe_host_components(host::Registry& r) {
  r.describe_type("Collider",
                  "A physics shape on the node; a trigger reports entries, stays and leaves instead of colliding.");
  r.describe_field("Collider", "shape", "Box, Sphere or Capsule");
  r.describe_field("Collider", "center", "centre in the node's local space");
  // Full extents, not half: a size of 2 on a node scaled by 0.5 is 1 wide and reaches 0.5 to
  // either side of the centre.
  r.describe_field("Collider", "size", "box: full extents, scaled by the node's scale");
  r.describe_field("Collider", "radius", "sphere and capsule radius, metres").minimum = 0;
  r.describe_field("Collider", "height", "capsule: full height along direction, metres").minimum = 0;
  // The reference matters: with a plain auto the two bounds below would be set on a copy and lost.
  // The same holds for layer, volume and fov.
  auto& direction = r.describe_field("Collider", "direction", "capsule axis: 0 = X, 1 = Y, 2 = Z");
  direction.minimum = 0;
  direction.maximum = 2;
  r.describe_field("Collider", "isTrigger", "reports overlaps instead of colliding");
  auto& layer = r.describe_field("Collider", "layer", "physics layer");
  layer.minimum = 0;
  // Both ends count, so 0 to 31 gives 32 layers.
  layer.maximum = 31;

  r.describe_type("Rigidbody", "Moves the node by physics.");
  r.describe_field("Rigidbody", "mass", "kilograms").minimum = 0;
  r.describe_field("Rigidbody", "isKinematic", "moved by the scene, not by forces");
  r.describe_field("Rigidbody", "useGravity", "whether gravity pulls it");
  r.describe_field("Rigidbody", "velocity", "initial velocity, metres per second");
  // Radians here, while the camera's fieldOfView and the poses of CustomGrab are in degrees; one
  // full turn per second is about 6.28.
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
  // The clip comes with the call, so the clip field plays no part. MinigameManager::play_once
  // plays its success and fail sounds this way and then waits for the clip's length itself.
  r.describe_op("AudioSource", "PlayOneShot", "plays the given clip once, over what plays");

  r.describe_type("Animator", "Runs an animator controller: states, parameters and transitions.");
  r.describe_field("Animator", "controller",
                   "the animator controller (a file relative to the scene directory, or inline)");
  // The name has to match a trigger parameter of the controller; MinigameManager::fade, for one,
  // sets "Up".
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

  // Counting rests on entries into the node's trigger, so the type carries the same mark as
  // SnapDropZone_2.
  r.describe_type("TouchCounter", "Counts entries of colliders with otherTag into the node's trigger.").trigger_volume =
      true;
  r.describe_field("TouchCounter", "otherTag", "tag of the colliders that count");
  r.describe_field("TouchCounter", "onTouch", "callbacks of every counted entry");
  r.describe_op("TouchCounter", "Reset", "sets the count to zero");
  r.describe_op("TouchCounter", "LogCount", "writes the count to the log");

  r.describe_type("AnimatorController",
                  "An animator's authored data, shared by every Animator that names it: parameters, states and the "
                  "transitions between them (one layer).");
  // The name "speed" is special: a float parameter called so acts on the playback rate of the
  // whole controller, so it should not be used for an unrelated value.
  r.describe_field("AnimatorController", "parameters",
                   "float and trigger parameters (a float named \"speed\" scales every state's rate)");
  r.describe_field("AnimatorController", "states", "the states");
  // The order is part of the behaviour: when two transitions could be taken at the same moment,
  // the earlier one is tried first.
  r.describe_field("AnimatorController", "transitions", "the transitions, tried in order");
  // With this left empty, reordering the states changes where an Animator starts.
  r.describe_field("AnimatorController", "defaultState", "the state an Animator starts in (empty: the first state)");
  r.describe_type("AnimatorParameter", "A parameter of an animator controller.");
  r.describe_field("AnimatorParameter", "name", "the name SetTrigger and transitions use");
  r.describe_field("AnimatorParameter", "type", "Float or Trigger");
  r.describe_field("AnimatorParameter", "default", "starting value of a Float parameter");
  r.describe_type("AnimatorState", "A state of an animator controller: an animation of a fixed length.");
  r.describe_field("AnimatorState", "name", "the name transitions and Play use");
  r.describe_field("AnimatorState", "length", "seconds of playback at rate 1").minimum = 0;
  // Multiplies with the "speed" parameter. A state of length 2 with speed 0.5 runs at rate 0.5 and
  // lasts 4 seconds while the parameter is 1; with the parameter at 2 the rate is 1 and it lasts 2
  // seconds.
  r.describe_field("AnimatorState", "speed", "constant multiplier of the playback rate");
  r.describe_type("AnimatorTransition",
                  "A move from one state to another, taken when its trigger is set and/or its exit time is reached.");
  r.describe_field("AnimatorTransition", "from", "the state it leaves, or \"*\" for any state");
  r.describe_field("AnimatorTransition", "to", "the state it enters");
  // Being consumed when taken, one SetTrigger call does not carry the animator through two
  // transitions that wait for the same trigger.
  r.describe_field("AnimatorTransition", "trigger",
                   "trigger parameter that must be set (consumed when taken); empty: none");
  // Negative stands for no condition because 0 is a real time, reached as soon as the state
  // begins. With length 2 at rate 1, an exitTime of 0.75 is reached after 1.5 seconds.
  r.describe_field("AnimatorTransition", "exitTime",
                   "normalized time of the state left (1 = its end) that must be reached; negative: none");

  r.describe_type(
      "Camera",
      "Sees from the node's world pose, along its +Z with +Y up (the picture of a snapshot or the view stream).");
  // Only the vertical angle is authored: 60 degrees gives about 91.5 degrees across in a 16:9
  // picture and 60 in a square one.
  auto& fov = r.describe_field("Camera", "fieldOfView",
                               "vertical field of view, degrees (the horizontal follows from the picture)");
  // The limits keep clear of 0 and 180 degrees, where the tangent of half the angle becomes zero
  // or grows without bound and no perspective picture exists.
  fov.minimum = 1;
  fov.maximum = 179;
  r.describe_field("Camera", "nearClipPlane", "nearest distance drawn, metres").minimum = 0;
  r.describe_field("Camera", "farClipPlane", "farthest distance drawn, metres").minimum = 0;
  r.describe_field("Camera", "backgroundColor", "colour where nothing is drawn, linear RGBA 0..1");

  r.describe_type("LineRenderer",
                  "Draws a polyline through its points as a flat band that faces the camera, in one colour.");
  r.describe_field("LineRenderer", "width", "width of the band, metres").minimum = 0;
  r.describe_field("LineRenderer", "color", "linear RGBA 0..1 (alpha below 1: transparent)");
  r.describe_field("LineRenderer", "useWorldSpace", "points are in world space (off: in the node's local space)");
  // Three points give two segments; with loop on, a third closes the triangle.
  r.describe_field("LineRenderer", "loop", "joins the last point back to the first");
  r.describe_field("LineRenderer", "positions", "the points, in order");
  r.describe_op("LineRenderer", "SetPositionCount", "sets the number of points (new ones at 0, 0, 0)");

  r.describe_type("MeshRenderer", "Draws a primitive shape or a glTF mesh at the node with a material.");
  // meshFile wins when both are set, so changing this shape has no visible effect on a renderer
  // that names a file.
  r.describe_field("MeshRenderer", "mesh",
                   "primitive shape drawn when meshFile is not set: Box, Sphere, Capsule, Cylinder, Plane or Quad");
  r.describe_field("MeshRenderer", "meshFile",
                   "a glTF mesh (.gltf or .glb relative to the scene directory), drawn instead of mesh");
  r.describe_field("MeshRenderer", "center", "offset of the shape in the node's local space, metres");
  // The node's scale comes on top: a size of 0.5 on a node scaled by 2 is drawn 1 metre wide.
  r.describe_field("MeshRenderer", "size", "size of the shape in the node's local space (before the node's scale)");
  // An edit to the material shows on every renderer that names it, whereas a renderer changing its
  // own look at run time leaves the others as they were.
  r.describe_field("MeshRenderer", "sharedMaterial",
                   "the material (shared; a renderer that changes its look uses its own copy)");

  r.describe_type("Material", "A look shared by the renderers that name it: a colour and textures.");
  // The product is taken per channel: a colour value of 0.5 over a texture value of 0.8 gives 0.4,
  // and white leaves the texture unchanged.
  r.describe_field("Material", "color",
                   "linear RGBA 0..1, multiplied with the main texture (alpha below 1: transparent)");
  r.describe_field("Material", "mainTexture", "the picture on the surface (\"_MainTex\")");
  r.describe_field("Material", "emissionTexture", "the picture the surface glows with (\"_EmissionMap\")");
  // Each entry is a NamedTexture, described below; the main and emission pictures have fields of
  // their own above.
  r.describe_field("Material", "textures", "further textures by property name");
  r.describe_type("NamedTexture", "A texture of a material under a property name.");
  r.describe_field("NamedTexture", "name", "the property name");
  r.describe_field("NamedTexture", "texture", "the texture (a PNG or JPEG file relative to the scene directory)");

  // Mesh and Texture get a type text only: a scene names them by path, and their content comes
  // from the file, so there are no fields to explain.
  r.describe_type(
      "Mesh", "Triangles read from a glTF 2.0 file (.gltf or .glb), named by a path relative to the scene directory.");
  r.describe_type("Texture",
                  "An RGBA picture read from a PNG or JPEG file, named by a path relative to the scene directory.");
}

}  // namespace rehabvr
