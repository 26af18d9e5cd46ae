#pragma once
// One mistake record per scene and runner: each report of a runner (an interim one at
// a loss of focus, the final one) replaces the record that runner appended before
// instead of adding another, so the final report lists the scene once.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/MistakePlatform.hpp"

namespace rehabvr::minigames {
class MistakesManager;
}

namespace rehabvr::scenario {

// Where a runner's record sits in the shared list of mistake records.
struct SceneRecordSlot {
  std::weak_ptr<platform::MistakeList> list;
  std::size_t position = 0;
  bool held = false;
};

// Builds the scene's record now (MistakesManager::AddToPlatoformClass) and puts it in
// place of the one `slot` holds, or appends it when there is none yet.
void ReplaceSceneRecord(minigames::MistakesManager& mistakes, std::string onTime, SceneRecordSlot& slot);

}  // namespace rehabvr::scenario
