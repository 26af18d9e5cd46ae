#pragma once
// The element/step scenario runner. It plays the start clip of the session
// language with both hand locks closed, then makes the elements of mainKroky
// current one after the other; the scene reports completed actions by name
// (StepComplete), each carried out after its own delay. After the last element
// the final clip plays and 5 s later the session's report and finished notice
// are sent. A loss of focus sends the current score as an interim report.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/assets.hpp"
#include "host/audio.hpp"
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/physics/collider.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"
#include "platform/MistakePlatform.hpp"
#include "scenario/IProgress.hpp"
#include "scenario/LanguageTexts.hpp"
#include "scenario/OptionalStep.hpp"
#include "scenario/Prvek.hpp"
#include "scenario/Step.hpp"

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

class ProgressManager;

class ProgressManagerTesting : public host::Component, public IProgress {
 public:
  static constexpr const char* kTypeName = "ProgressManagerTesting";
  static void bind(host::Binder<ProgressManagerTesting>& b);
  void check(host::ConfigCheck& c) const;
  // "step": every step name of every element; "teleport": the start position, then
  // each station of teleports (the values teleportIndex takes).
  void defined_names(host::DefinedNames& n) const;

  // --- authored
  host::Ref<ProgressManager> progressOld;    // source of PresunProgressu
  host::Ref<host::AudioSource> audioSource;  // plays the start and the final clip
  host::List<Prvek> mainKroky;               // the scenario's elements, in order
  host::Ref<placement::Recenter_CameraUplneNovy> firstRecenter;
  host::List<host::Ref<placement::TeleportAndBool>> teleports;
  std::shared_ptr<host::AudioClip> finalClipCZE, finalClipDE, finalClipENG, finalClipUA;
  host::Ref<host::SceneNode> GM;  // the platform-setup node (carries RestCommunication)
  std::shared_ptr<host::AudioClip> startClipCZE, startClipENG, startClipDE, startClipUA;
  LanguageTexts texts;             // not read by this runner
  bool productionBuild = false;    // quit when the launch record is missing
  bool controllingEnd = true;      // a loss of focus sends the current score
  host::Ref<minigames::MistakesManager> mistakesManager;
  host::List<OptionalStep> optionalSteps;
  std::shared_ptr<host::AudioClip> EqualizerCZE, EqualizerENG, EqualizerDE, EqualizerUA;  // not played here
  host::Ref<minigames::MinigameManager> minigameManager;
  host::List<host::Ref<host::Collider>> FingerColliders;

  // --- run-time
  bool audioPlayed = true;  // the start clip is still to be waited for
  bool firstPass = true;    // the first element has not been made current yet
  std::shared_ptr<host::AudioClip> final;  // the final clip of the session language
  host::Ref<platform::RestCommunication> RestComun;
  float AppTime = 0.0f;     // session time counted so far, seconds
  bool startCheking = false;
  bool TotalAppEnd = true;
  float LevelTime = 0.0f;   // 600 or 900 s, from the launch record
  std::string language;     // "cs", "en", "de" or "ua"
  std::int32_t stepIndex = 0;   // completions carried out in the current element
  std::int32_t prvekIndex = 0;  // position of the current element in mainKroky
  bool firstStart = false;      // not used by this runner
  host::List<Step> stepsFromProgress;  // built by PresunProgressu from the linear runner's entries

  // --- lifecycle
  void start() override;
  void update() override;
  void on_application_focus(bool focused) override;

  // --- operations
  // Asks for completion of the not yet correct step(s) named `name` of the
  // current element; ignored while blocked.
  void StepComplete(std::string name);
  host::TimedRoutine StepCompleteCor(std::string name);
  // Records the outcome of an optional step; a Correct outcome counts as an avoided mistake.
  void EvaluateOptionalStep(const OptionalStep& step);
  // Closes the current element and makes the next one current (or starts the first).
  void LoadNextPrvek();
  // Plays the final clip; the session ends 5 s later.
  void EndApp();
  void ToggleIsBlocked();
  // Takes over the authored data of a linear runner (progressOld): placement, fingers,
  // audio, clips and settings; its entries become the steps of stepsFromProgress.
  void PresunProgressu();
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

  // --- what the runner waits for (the run command's diagnosis of a stalled session)
  // A completion the runner ignored: the name asked for, when, and why.
  struct Ignored {
    std::string step;
    double time = 0.0;
    std::string reason;
  };
  // The steps of the current element not completed yet, in list order; empty before
  // the first element starts and after the last one.
  std::vector<std::string> awaited_steps() const;
  // Scene time at which the current element started or its last step completed.
  double waiting_since() const { return waitingSince_; }
  const std::optional<Ignored>& last_ignored() const { return lastIgnored_; }
  // Whether the final report has been posted.
  bool reported() const { return reported_; }

 private:
  // mainKroky[prvekIndex], or nullptr once the last element has been left.
  Prvek* current_element();
  // Fills the shared score record for a report (appends this scene's mistake record).
  void fill_score();
  // Replaces the record of an earlier report of this runner by the one just
  // appended at the end of `list`.
  void keep_one_record(platform::MistakeList& list);

  std::int32_t teleportIndex_ = 0;
  // The record this runner's reports keep up to date, and the list it is in.
  std::optional<std::size_t> recordIndex_;
  std::weak_ptr<platform::MistakeList> recordList_;
  bool isBlocked_ = false;
  // Why a completion of `name` cannot be accepted now; empty when it can.
  std::string ignore_reason(const std::string& name);
  void ignore(const std::string& name, std::string reason);
  double waitingSince_ = 0.0;
  std::optional<Ignored> lastIgnored_;
  bool reported_ = false;
};

}  // namespace rehabvr::scenario
