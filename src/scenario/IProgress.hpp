#pragma once
// The interface through which other parts of the system talk to whichever
// scenario runner a scene uses. The runner sits on the scene node named
// "Progress_Manager"; callers find that node and take its IProgress component.
#include <cstdint>

namespace rehabvr::scenario {

class IProgress {
 public:
  virtual ~IProgress() = default;

  // Number of the teleport station the trainee stands at; 0 = the start position.
  virtual std::int32_t teleportIndex() const = 0;
  virtual void SetTeleportIndex(std::int32_t value) = 0;
  // Whether the runner currently refuses progress.
  virtual bool isBlocked() const = 0;
  virtual void SetIsBlocked(bool value) = 0;
  // Ends the session: fills the shared score record, sends the final report and the finished notice.
  virtual void ApplicationEnd() = 0;
  // Selects the language-dependent content of the runner.
  virtual void DelayedStartBrindle() = 0;
  // Recenters the trainee with rotation.
  virtual void znovuRecenter() = 0;
  // Recenters without changing the view direction, at the current place.
  virtual void znovuRecenterNoRot() = 0;
  // A teleport has finished.
  virtual void TeleportDone() = 0;
  // Switches the finger colliders off and back on.
  virtual void OffOnFingerCol() = 0;
};

}  // namespace rehabvr::scenario
