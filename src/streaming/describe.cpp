// What the view stream's capture component's fields mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

void describe_streaming_components(host::Registry& r) {
  const char* sst = "StreamingSendTest";
  r.describe_type(sst,
                  "The view stream: while the receiver asks for it, renders Camera into a picture at most once per "
                  "TimeFrame seconds and sends it as JPEG (rehabvr run --stream switches it on; otherwise it streams "
                  "nothing).");
  r.describe_field(sst, "TimeFrame", "shortest interval between two pictures, seconds").minimum = 0;
  auto& width = r.describe_field(sst, "Width", "picture width, pixels (larger than 4096: 4096)");
  width.minimum = 1;
  width.maximum = 4096;
  auto& height = r.describe_field(sst, "Height", "picture height, pixels (larger than 4096: 4096)");
  height.minimum = 1;
  height.maximum = 4096;
  auto& quality = r.describe_field(sst, "Quality", "JPEG quality, 1 (smallest) to 100 (best)");
  quality.minimum = 1;
  quality.maximum = 100;
  r.describe_field(sst, "Camera", "the camera whose view is streamed").required = true;
}

}  // namespace rehabvr
