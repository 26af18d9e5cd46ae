#include "triggers/Zvuk_event.hpp"

namespace rehabvr::triggers {

void Zvuk_event::bind(host::Binder<Zvuk_event>& b) {
  b.field("zvuky", &Zvuk_event::zvuky).field("eventik", &Zvuk_event::eventik);
}

void Zvuk_event::update() {
  // Stops at the first source that plays; the sources after it are not looked at.
  for (const auto& source : zvuky)
    if (source->is_playing()) return;
  eventik.invoke();
}

}  // namespace rehabvr::triggers
