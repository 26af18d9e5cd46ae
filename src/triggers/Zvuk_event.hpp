#pragma once
// Zvuk_event: fires `eventik` on every frame in which none of `zvuky` is playing
// (an empty list included). It never switches itself off.
#include "host/audio.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class Zvuk_event : public host::Component {
 public:
  static constexpr const char* kTypeName = "Zvuk_event";
  static void bind(host::Binder<Zvuk_event>& b);

  // Authored.
  host::List<host::Ref<host::AudioSource>> zvuky;
  host::EventHook eventik;

  void update() override;
  void check(host::ConfigCheck& c) const { c.require_each(zvuky, "zvuky"); }
};

}  // namespace rehabvr::triggers
