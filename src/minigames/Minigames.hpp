#pragma once
// The shared minigame sequence asset: one authored instance per sequence,
// referenced by every scene of the sequence and loaded once, so that its
// run-time fields persist across scene loads until the application ends. It
// owns the list of mistake records that the session's report carries.
#include <cstdint>
#include <memory>

#include "host/assets.hpp"
#include "host/errors.hpp"
#include "host/registry.hpp"
#include "minigames/Minigame.hpp"
#include "platform/MistakePlatform.hpp"

namespace rehabvr::minigames {

class Minigames : public host::Asset {
 public:
  static constexpr const char* kTypeName = "Minigames";
  static void bind(host::Binder<Minigames>& b) {
    b.field("start", &Minigames::start)
        .field("parts", &Minigames::parts)
        .field("end", &Minigames::end)
        .field("startPart", &Minigames::startPart)
        .field("currentPart", &Minigames::currentPart);
  }

  // Authored.
  Minigame start;
  host::List<Minigame> parts;
  Minigame end;
  std::int32_t startPart = 0;
  std::int32_t currentPart = 0;  // authored start value, then run-time

  // Run-time.
  bool firstStart = true;  // the next minigame runner created starts afresh
  bool endScene = false;   // the end minigame has been reached
  // One record per finished part and per scenario report; the score record
  // refers to this same list object.
  std::shared_ptr<platform::MistakeList> mistakePlatform = std::make_shared<platform::MistakeList>();
};

}  // namespace rehabvr::minigames
