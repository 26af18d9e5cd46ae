#pragma once
// One entry of the linear runner's scenario: an instruction per language, the
// colliders, highlights and renderers that belong to it, its completion flags and the
// hook fired when it completes.
#include <string>
#include <vector>

#include "host/assets.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/physics/collider.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scenario {

struct Progress {
  static constexpr const char* kTypeName = "Progress";
  std::string name;          // a label for the author only
  float DelayToNext = 0.0f;  // seconds between completion and entryEvent / the next entry
  bool playSuccess = false;  // play the success sound before the next entry's instruction
  std::shared_ptr<host::AudioClip> clipCZE, clipENG, clipDE, clipUA;  // the instruction per language
  host::List<host::Ref<host::Collider>> colliders;  // on only while the trainee may act; empty slots allowed
  host::List<host::Ref<host::SceneNode>> Highlights;  // active only while the trainee may act; empty slots allowed
  host::List<host::Ref<host::Component>> renderers;   // hidden once the trainee may act; empty slots allowed
  std::vector<bool> bools;       // completion flags: complete when every one is true
  host::EventHook entryEvent;    // fired when the entry completes, after DelayToNext

  static void bind(host::Binder<Progress>& b) {
    b.field("name", &Progress::name)
        .field("DelayToNext", &Progress::DelayToNext)
        .field("playSuccess", &Progress::playSuccess)
        .field("clipCZE", &Progress::clipCZE)
        .field("clipENG", &Progress::clipENG)
        .field("clipDE", &Progress::clipDE)
        .field("clipUA", &Progress::clipUA)
        .field("colliders", &Progress::colliders)
        .field("Highlights", &Progress::Highlights)
        .field("renderers", &Progress::renderers)
        .field("bools", &Progress::bools)
        .field("entryEvent", &Progress::entryEvent);
  }
};

}  // namespace rehabvr::scenario
