#pragma once
// One timed task of a minigame sequence, played in a scene picked at random
// from its candidates.
#include <cstdint>
#include <memory>
#include <string>

#include "host/assets.hpp"
#include "host/errors.hpp"
#include "host/random.hpp"
#include "host/registry.hpp"

namespace rehabvr::minigames {

struct Minigame {
  static constexpr const char* kTypeName = "Minigame";
  float realTime = 52.0f;   // length of the countdown, seconds
  float shownTime = 52.0f;  // what the display shows when the whole realTime remains
  host::List<std::string> scenesToLoadNames;
  std::int32_t onFailedReturnToLevel = 0;  // index into the sequence's parts
  std::shared_ptr<host::AudioClip> successClip;  // optional
  std::shared_ptr<host::AudioClip> failClip;     // optional

  // One of the candidate scenes, drawn uniformly with the host's random source.
  // Throws a scene-authoring error (drawing nothing) when there are no candidates.
  std::string GetRandomSceneName(host::Random& random) const {
    if (scenesToLoadNames.empty())
      throw host::AuthoringError("the minigame has no candidate scenes (scenesToLoadNames is empty)");
    return scenesToLoadNames[random.range(0, scenesToLoadNames.count())];
  }

  static void bind(host::Binder<Minigame>& b) {
    b.field("realTime", &Minigame::realTime)
        .field("shownTime", &Minigame::shownTime)
        .field("scenesToLoadNames", &Minigame::scenesToLoadNames)
        .field("onFailedReturnToLevel", &Minigame::onFailedReturnToLevel)
        .field("successClip", &Minigame::successClip)
        .field("failClip", &Minigame::failClip);
  }
};

}  // namespace rehabvr::minigames
