#pragma once
// The minigame runner of a scene of a minigame sequence. It shows the part's
// countdown and the part counter, blocks the scene's scenario runner when the
// time runs out, records a finished part and moves the trainee on to the next
// part's scene (or the end scene, or back to an earlier part after a failure).
//
// A scene change is a routine of the old scene's runner: its node is moved to the
// top level and kept through the load, the new scene is loaded (its own runner is
// created and reads the shared sequence meanwhile), the trainee's eye position and
// heading are handed over to the new scene's "RecenterStart", and the old runner's
// node is destroyed.
#include <cstdint>
#include <memory>
#include <string>

#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/math.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/text_label.hpp"
#include "minigames/Minigames.hpp"

namespace rehabvr::scenario {
class IProgress;
}

namespace rehabvr::minigames {

class MistakesManager;

class MinigameManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "MinigameManager";
  static void bind(host::Binder<MinigameManager>& b);
  // The sequence set, and the indices and candidate scenes of its parts usable.
  void check(host::ConfigCheck& c) const;

  // --- authored
  std::shared_ptr<Minigames> minigames;        // the sequence this scene belongs to
  // Remaining time (minutes and seconds) and the part counter; a scene without a
  // display leaves them unset and shows nothing.
  host::Ref<host::TextLabel> counterText;
  host::Ref<host::TextLabel> partsText;
  bool effectTime = false;                     // whether StartTimer runs the countdown
  host::EventHook onFail;                      // fired once when the countdown runs out
  host::Ref<MistakesManager> mistakesManager;  // the scene's mistake counter

  // --- run-time
  float timeRemaining = 0.0f;
  bool timerIsRunning = false;
  // "Stihl" (finished in time) from creation on, "Nestihl" once StopTime was
  // called; passed into each mistake record.
  std::string onTime = "Stihl";

  // The scene's scenario runner found at creation (node "Progress_Manager"), or
  // nullptr when there is none or it is gone (a kept runner after its scene ended).
  scenario::IProgress* progressManager() const;

  // --- lifecycle
  void awake() override;
  void update() override;
  void on_application_quit() override;

  // --- operations
  void StartMinigames();
  void StartTimer();
  void StopTime();
  void NextPart();
  void FailedPartMet();

  // --- the display (public for the tests of its format)
  static float Remap(float value, float from1, float to1, float from2, float to2);
  // "MM:SS" of a scaled time d (seconds), as the counter shows it; "00:00" when d
  // is not a finite number.
  static std::string CountdownText(float d);
  void UpdatePartsText();
  void UpdateTimeText(float timeToDisplay);

  // The scene change routines.
  host::TimedRoutine StartMinigamesCor();
  host::TimedRoutine NextLevel();
  host::TimedRoutine LoadEnd();
  host::TimedRoutine FailedPart();

 private:
  void VariablesSetup();
  Minigames& sequence() const;
  // parts[currentPart] when currentPart is below the number of parts, else end.
  // A negative currentPart is an index error.
  const Minigame& current_or_end() const;
  bool current_is_part() const;

  // The steps the scene change routines share.
  void keep();
  struct Pose {
    host::Vec3 position;
    float yaw = 0.0f;  // 0 <= yaw < 360
  };
  Pose pose() const;
  void fade();
  // Starts loading the scene that replaces the current one (the routines then log
  // "Loading the Scene" in every frame until it is done).
  host::AsyncOperation begin_load(const std::string& scene, const char* routine);
  void hand_over(const Pose& pose, std::int32_t degree);
  void play_once(const std::shared_ptr<host::AudioClip>& clip);

  std::weak_ptr<host::Component> progress_;  // the IProgress component
  bool reported_non_finite_ = false;
};

// Degrees of a yaw as the hand-over uses them: rounded to the nearest whole degree
// with halves to the even neighbour, or truncated toward zero.
std::int32_t round_degree(float yaw);
std::int32_t truncate_degree(float yaw);

}  // namespace rehabvr::minigames
