#pragma once
// EyeCastObject: something the trainee can activate by looking at it. EyeCast sets
// `activated` once the gaze has rested long enough; the object then fires `events`
// once (per start).
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::gaze {

class EyeCastObject : public host::Component {
 public:
  static constexpr const char* kTypeName = "EyeCastObject";
  static void bind(host::Binder<EyeCastObject>& b);

  // Authored.
  float activatedTime = 0.0f;  // seconds of gaze needed
  host::EventHook events;

  // Run-time: set by EyeCast when the gaze time is reached, cleared when its ray hits nothing.
  bool activated = false;

  void start() override;
  void update() override;

  bool done() const { return done_; }

 private:
  bool done_ = false;
};

}  // namespace rehabvr::gaze
