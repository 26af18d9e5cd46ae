#pragma once
// The scene's scenario runner, as far as the minigame runner uses it: it only keeps
// the blocked flag (a scene file names it "StubProgress").
#include <cstdint>

#include "host/component.hpp"
#include "host/registry.hpp"
#include "scenario/IProgress.hpp"

namespace rehabvr::minigames::test_stubs {

class StubProgress : public host::Component, public scenario::IProgress {
 public:
  static constexpr const char* kTypeName = "StubProgress";
  static void bind(host::Binder<StubProgress>&) {}
  std::int32_t teleportIndex() const override { return 0; }
  void SetTeleportIndex(std::int32_t) override {}
  bool isBlocked() const override { return blocked; }
  void SetIsBlocked(bool value) override { blocked = value; }
  void ApplicationEnd() override {}
  void DelayedStartBrindle() override {}
  void znovuRecenter() override {}
  void znovuRecenterNoRot() override {}
  void TeleportDone() override {}
  void OffOnFingerCol() override {}
  bool blocked = true;
};

}  // namespace rehabvr::minigames::test_stubs
