#pragma once
// Photo: a target of the PhotographyManager and the hook fired when it is photographed.
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::gaze {

struct Photo {
  static constexpr const char* kTypeName = "Photo";
  static void bind(host::Binder<Photo>& b) {
    b.field("objectToPhotograph", &Photo::objectToPhotograph).field("OnPhotographed", &Photo::OnPhotographed);
  }

  host::Ref<host::SceneNode> objectToPhotograph;
  host::EventHook OnPhotographed;

  // Run-time: the target is missing and that has been reported (once per entry).
  bool missing_reported = false;
};

}  // namespace rehabvr::gaze
