#include "gaze/EyeCastObject.hpp"

namespace rehabvr::gaze {

void EyeCastObject::bind(host::Binder<EyeCastObject>& b) {
  b.field("activatedTime", &EyeCastObject::activatedTime).field("events", &EyeCastObject::events);
}

void EyeCastObject::start() { done_ = false; }

void EyeCastObject::update() {
  if (activated && !done_) {
    done_ = true;  // before the hook: a callback that fails does not make it fire again
    events.invoke();
  }
}

}  // namespace rehabvr::gaze
