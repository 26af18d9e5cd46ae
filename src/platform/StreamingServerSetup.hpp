#pragma once
// Fires an event hook a configurable number of seconds after it is created;
// what the hook starts is the scene author's wiring.
#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::platform {

class StreamingServerSetup : public host::Component {
 public:
  static constexpr const char* kTypeName = "StreamingServerSetup";
  static void bind(host::Binder<StreamingServerSetup>& b) {
    b.field("AfterFewSeconds", &StreamingServerSetup::AfterFewSeconds)
        .field("TimeToInit", &StreamingServerSetup::TimeToInit)
        .op("LateEvents", &StreamingServerSetup::LateEvents)
        .invokes({"AfterFewSeconds"});
  }

  host::EventHook AfterFewSeconds;
  float TimeToInit = 0.0f;  // seconds after creation

  // Schedules LateEvents after TimeToInit seconds (not if the node is destroyed first).
  void awake() override { invoke("LateEvents", TimeToInit); }
  void LateEvents() { AfterFewSeconds.invoke(); }
};

}  // namespace rehabvr::platform
