#pragma once
// What `rehabvr play` shows of the session beside the view, read from the scene's
// components every frame: the scenario runner's current element and the steps it
// waits for (or the linear runner's entry and its flags), the instruction it plays,
// and a minigame's countdown and part.
#include <nlohmann/json.hpp>

#include "host/world.hpp"

namespace rehabvr::cli {

// The runner of the scene: an enabled one on an active node first (an element/step
// scene keeps a linear runner as the source of its data); null when there is none.
template <class T>
T* scene_runner(host::World& world) {
  T* any = nullptr;
  for (T* r : world.find_components<T>(true)) {
    if (r->enabled() && r->node().active_in_hierarchy()) return r;
    if (!any) any = r;
  }
  return any;
}

// {"runner": ..., "element" / "entry": ..., "instruction": ..., "minigame": ...}; the
// parts the scene does not have are left out (docs/play.md).
nlohmann::json session_state(host::World& world);

}  // namespace rehabvr::cli
