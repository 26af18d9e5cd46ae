// What the gaze and photography components' fields and operations mean, for scene
// authors (the schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// The type, field and operation names repeat kTypeName and the strings given to bind, so a rename
// has to be made in both places.
void describe_gaze_components(host::Registry& r) {
  r.describe_type(
      "EyeCast",
      "The gaze: every frame a ray from the node along its forward direction; while it rests on objects "
      "with an EyeCastObject the gaze time grows, and an object whose activatedTime it passes is activated. "
      "A frame in which the ray hits nothing resets the time. Put it on the centre eye.");
  r.describe_field("EyeCast", "mask",
                   "layer mask kept for the author; the ray does not use it (it skips the layer ray casts ignore)");
  // The value goes to the ray cast as its length, hence no negative numbers.
  r.describe_field("EyeCast", "distance", "length of the ray, metres").minimum = 0;

  r.describe_type("EyeCastObject",
                  "Something the trainee activates by looking at it: once the gaze has rested on it longer than "
                  "activatedTime, events fires (once per start).");
  // With 0 the object is activated on the first gazed frame that takes any time, because the time
  // must exceed this value, not just equal it.
  r.describe_field("EyeCastObject", "activatedTime", "seconds of gaze needed").minimum = 0;
  r.describe_field("EyeCastObject", "events", "callbacks fired when the object is activated");

  const char* pm = "PhotographyManager";
  r.describe_type(pm,
                  "The camera of the trainee: TakePhoto photographs the target nearest to the middle of the camera's "
                  "view (within a cone given by its field of view), fires its OnPhotographed and drops it from photos; "
                  "a photo of no target fires OnNothingPhotographed. One second passes between two photos.");
  // Required because start reads the field of view through this node and each check of a target
  // measures from its position and forward direction.
  r.describe_field(pm, "camera", "node carrying the Camera whose view and field of view are used").required = true;
  // Required because both mode operations call set_active on it directly.
  r.describe_field(pm, "UI", "the camera's user interface, shown and hidden by the photography mode").required = true;
  // The list shrinks while the scene runs, as each photographed entry is removed; once it is
  // empty, every further photo fires OnNothingPhotographed.
  r.describe_field(pm, "photos", "the targets still to be photographed");
  r.describe_field(pm, "OnNothingPhotographed", "callbacks of a photo in which no target lies");
  // The wait also applies at the start, since delay begins at 1.
  r.describe_op(pm, "TakePhoto", "takes a photo (nothing while the second since the last one has not passed)");
  r.describe_op(pm, "StartPhotographyMode", "shows UI");
  r.describe_op(pm, "ExitPhotographyMode", "hides UI");

  // Photo is the element type of photos, not a component, so it is described here but has no
  // add_component call.
  r.describe_type("Photo", "A target of the PhotographyManager and what its photo does.");
  // Required of the author even though TakePhoto copes with a missing node, since a target may
  // also be destroyed while the scene runs.
  r.describe_field("Photo", "objectToPhotograph", "the node to photograph (a missing one is skipped and reported)")
      .required = true;
  r.describe_field("Photo", "OnPhotographed", "callbacks fired when the target is photographed");
}

}  // namespace rehabvr
