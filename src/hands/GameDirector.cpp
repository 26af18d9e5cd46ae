/*
 * Exposes the six node names as authored fields; MyGrabbableObject_2 reads them in its start, so
 * later changes do not reach objects already started.
 */
#include "hands/GameDirector.hpp"

namespace rehabvr::hands {

void GameDirector::bind(host::Binder<GameDirector>& b) {
  b.field("DefaultRightHandGOName", &GameDirector::DefaultRightHandGOName)
      .field("DefaultLeftHandGOName", &GameDirector::DefaultLeftHandGOName)
      .field("PravyPalec", &GameDirector::PravyPalec)
      .field("PravyPrst", &GameDirector::PravyPrst)
      .field("LevyPalec", &GameDirector::LevyPalec)
      .field("LevyPrst", &GameDirector::LevyPrst);
}

}  // namespace rehabvr::hands
