/*
 * Waits for a common silence by polling five audio sources on every frame, then invokes its hook
 * and disables itself.
 */
#include "triggers/Zvuk_event1.hpp"

namespace rehabvr::triggers {

void Zvuk_event1::bind(host::Binder<Zvuk_event1>& b) {
  b.field("audioSource", &Zvuk_event1::audioSource)
      .field("audioSource2", &Zvuk_event1::audioSource2)
      .field("audioSource3", &Zvuk_event1::audioSource3)
      .field("audioSource4", &Zvuk_event1::audioSource4)
      .field("audioSource5", &Zvuk_event1::audioSource5)
      .field("eventik", &Zvuk_event1::eventik);
}

void Zvuk_event1::update() {
  // Every source is read (a missing one stops the frame's check with an error).
  const bool p1 = audioSource->is_playing();
  const bool p2 = audioSource2->is_playing();
  const bool p3 = audioSource3->is_playing();
  const bool p4 = audioSource4->is_playing();
  const bool p5 = audioSource5->is_playing();
  // Sources that have not started yet count as silent too, so the hook can fire in the first
  // update after the component is enabled.
  if (!p1 && !p2 && !p3 && !p4 && !p5) {
    eventik.invoke();
    set_enabled(false);
  }
}

}  // namespace rehabvr::triggers
