#pragma once
// One action of an element of the procedure.
#include <cstdint>
#include <string>

#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scenario {

struct Step {
  static constexpr const char* kTypeName = "Step";
  std::string name;            // reported complete by this name; several steps may share it
  std::int32_t poradi = 0;     // run-time: completions already carried out in the element when this one was accepted
  float DelayToNext = 0.0f;    // seconds between accepting the completion and carrying it out
  bool correct = false;        // true once completed (the author may preset it)
  host::List<host::Ref<host::SceneNode>> ToEnable;  // activated when the step completes
  host::EventHook subEvent;    // invoked when the step completes, before ToEnable

  static void bind(host::Binder<Step>& b) {
    b.field("name", &Step::name)
        .field("DelayToNext", &Step::DelayToNext)
        .field("correct", &Step::correct)
        .field("ToEnable", &Step::ToEnable)
        .field("subEvent", &Step::subEvent);
  }
};

}  // namespace rehabvr::scenario
