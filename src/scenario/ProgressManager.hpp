#pragma once
// The linear scenario runner. The scenario is one ordered list of entries
// (`progress`). For each entry the runner plays the instruction of the session
// language with the trainee's finger colliders and the entry's own colliders off;
// when the instruction has ended it turns them on, shows the entry's highlights and
// hides its renderers. The entry is complete when all its flags are set (True(k), wired
// to the scene's interaction hooks; teleport stations call TeleportDone, which is
// True(0)). After the entry's delay its hook fires and the next entry begins,
// optionally after the success sound. After the last entry the closing clip plays,
// `endEvent` fires and 6 s later the final report and the finished notice go out.
//
// A time limit of 600 s (900 s for a fifteen-minute session) posts the final report
// as well ("Nedokončeno" while entries remain); the scenario itself goes on. A loss of
// focus posts an interim report while `controllingEnd` is set.
//
// One final report per session: the first end posts it, every later end (the closing
// clip's end, the time limit, an authored ApplicationEnd) logs one line and posts
// nothing. Completions of an entry after its first are ignored, so a flag set twice
// cannot complete the next entry for the trainee.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/assets.hpp"
#include "host/audio.hpp"
#include "host/component.hpp"
#include "host/event_hook.hpp"
#include "host/physics/collider.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"
#include "scenario/IProgress.hpp"
#include "scenario/LanguageTexts.hpp"
#include "scenario/Progress.hpp"
#include "scenario/SceneRecord.hpp"

namespace rehabvr::platform {
class RestCommunication;
}
namespace rehabvr::minigames {
class MistakesManager;
class MinigameManager;
}  // namespace rehabvr::minigames
namespace rehabvr::placement {
class Recenter_CameraUplneNovy;
class TeleportAndBool;
}  // namespace rehabvr::placement

namespace rehabvr::scenario {

class ProgressManager : public host::Component, public IProgress {
 public:
  static constexpr const char* kTypeName = "ProgressManager";
  static void bind(host::Binder<ProgressManager>& b);
  void check(host::ConfigCheck& c) const;
  // "teleport": the start position, then each station of teleports; "flag": the
  // completion flags True(k) sets, as many as the entry with the most has.
  void defined_names(host::DefinedNames& n) const;

  // --- authored (index and AppTime are stored with the scene, normally 0)
  host::Ref<host::SceneNode> audioGO;             // its audio source plays every clip
  std::shared_ptr<host::AudioClip> successSound;
  host::List<host::Ref<host::Collider>> FingerColliders;  // every slot filled
  host::Ref<placement::Recenter_CameraUplneNovy> firstRecenter;
  host::List<host::Ref<placement::TeleportAndBool>> teleports;  // in visiting order
  std::int32_t index = 0;  // the current entry; not reset at start
  LanguageTexts texts;
  host::List<Progress> progress;
  std::shared_ptr<host::AudioClip> finalClipCZE, finalClipDE, finalClipENG, finalClipUA;
  host::EventHook endEvent;                        // fired when the closing clip starts
  host::Ref<host::SceneNode> GM;                   // not used here; the element/step runner takes it over
  host::Ref<platform::RestCommunication> RestComun;
  host::Ref<minigames::MistakesManager> mistakeManager;   // optional
  float AppTime = 0.0f;                             // not reset at start
  std::shared_ptr<host::AudioClip> EqualizerCZE, EqualizerENG, EqualizerDE, EqualizerUA;  // not used here
  bool productionBuild = false;
  host::Ref<minigames::MinigameManager> minigameManager;  // optional
  bool controllingEnd = true;  // post an interim report at a loss of focus; cleared by the time limit

  // --- run-time
  host::Ref<host::AudioSource> audioSource;
  bool audioPlayed = true;   // a clip was started whose end is awaited
  bool konec = false;        // the closing clip has been started
  bool startCheking = false;
  bool TotalAppEnd = true;   // the time limit has ended the run
  float LevelTime = 0.0f;    // 600 or 900 s
  std::string language;      // "cs", "en", "de" or "uk"
  std::shared_ptr<host::AudioClip> clip;  // chosen last by FindSoundClip / EndSoundClip

  // --- lifecycle
  void start() override;
  void update() override;
  void on_application_focus(bool focused) override;

  // --- operations
  // Sets flag k of the current entry and tests the entry for completion.
  void True(std::int32_t progressIndex);
  std::shared_ptr<host::AudioClip> FindSoundClip(std::int32_t i);
  std::shared_ptr<host::AudioClip> EndSoundClip();
  void ZapnoutRenderers();
  void EndApp();
  host::TimedRoutine DelayNext(std::int32_t entry);
  host::TimedRoutine playNext(std::int32_t i);
  host::TimedRoutine konecApp();
  host::TimedRoutine CollidersOffOn();

  // --- IProgress
  std::int32_t teleportIndex() const override { return teleportIndex_; }
  void SetTeleportIndex(std::int32_t value) override { teleportIndex_ = value; }
  bool isBlocked() const override { return isBlocked_; }
  void SetIsBlocked(bool value) override { isBlocked_ = value; }
  void ApplicationEnd() override;
  void DelayedStartBrindle() override;
  void znovuRecenter() override;
  void znovuRecenterNoRot() override;
  void TeleportDone() override;
  void OffOnFingerCol() override;

  // Whether the final report has been posted (the first end did it).
  bool reported() const { return reported_; }
  // Scene time at which the current entry began (its instruction started).
  double waiting_since() const { return waitingSince_; }
  // The last completion that changed nothing (an entry complete already): its entry
  // name and scene time.
  const std::optional<std::pair<std::string, double>>& last_ignored() const { return lastIgnored_; }

 private:
  Progress* entry(std::int32_t i);
  void fingers_off(std::int32_t i);
  void fingers_on(std::int32_t i);
  void select_texts();
  void fill_score();
  void trace_entry(std::int32_t i, const char* state);

  std::int32_t teleportIndex_ = 0;
  bool isBlocked_ = false;
  bool reported_ = false;
  double waitingSince_ = 0.0;
  std::optional<std::pair<std::string, double>> lastIgnored_;
  std::vector<bool> completed_;  // per entry: its completion was accepted
  SceneRecordSlot scene_record_;  // this runner's record in the shared list
};

}  // namespace rehabvr::scenario
