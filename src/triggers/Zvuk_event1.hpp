#pragma once
// Zvuk_event1: fires `eventik` once, in the first frame in which none of its five
// audio sources plays, and switches itself off (switched on again, it watches again).
#include "host/audio.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class Zvuk_event1 : public host::Component {
 public:
  static constexpr const char* kTypeName = "Zvuk_event1";
  static void bind(host::Binder<Zvuk_event1>& b);

  // Authored, all required.
  host::Ref<host::AudioSource> audioSource;
  host::Ref<host::AudioSource> audioSource2;
  host::Ref<host::AudioSource> audioSource3;
  host::Ref<host::AudioSource> audioSource4;
  host::Ref<host::AudioSource> audioSource5;
  host::EventHook eventik;

  void update() override;
};

}  // namespace rehabvr::triggers
