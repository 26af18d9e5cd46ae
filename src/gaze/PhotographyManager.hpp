#pragma once
// PhotographyManager: photographs the target that lies nearest to the middle of the
// camera's view. A target counts when the direction from it to the camera, against the
// camera's forward direction, has a cosine below -sensitivity (a cone around the view
// direction; sensitivity = 1 - field of view / 360). The target photographed fires its
// OnPhotographed and leaves `photos`; a photo of no target fires OnNothingPhotographed.
// After every photo, one second of scene time passes before the next one can be taken
// (whatever the frame rate).
// The lines "Sensitivity: ", "Checking: ", the cosine values, "Photographed: " and
// "Nothing" go to the host's error log, as on the headset.
#include <array>

#include "gaze/Photo.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::gaze {

class PhotographyManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "PhotographyManager";
  static void bind(host::Binder<PhotographyManager>& b);

  // Authored.
  host::Ref<host::SceneNode> camera;  // carries the Camera whose field of view is read
  host::Ref<host::SceneNode> UI;      // the camera's user interface
  host::List<Photo> photos;           // the targets still to be photographed
  host::EventHook OnNothingPhotographed;

  // Run-time.
  float sensitivity = 0.8f;  // cosine threshold of the cone, from the field of view at start
  // Seconds until the next photo may be taken, counted down by the frame times in
  // double precision: a second of frames at any frame rate brings it to within
  // kDelayRounding of 0, and that counts as over, so a photo exactly one second after
  // the last one is taken.
  double delay = 1.0;
  static constexpr double kDelayRounding = 1e-6;

  void start() override;
  void check(host::ConfigCheck& c) const;
  void update() override;

  void TakePhoto();
  void StartPhotographyMode();
  void ExitPhotographyMode();

  // [1, cosine] for a target inside the cone, [0, 999] otherwise.
  std::array<float, 2> CheckIfPhotographed(const host::SceneNode& objectToPhotograph);

 private:
  void trace_photo(const host::SceneNode* target) const;
};

}  // namespace rehabvr::gaze
