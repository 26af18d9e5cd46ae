#include "scenario/ProgressManagerTesting.hpp"

#include <fmt/format.h>

#include "hands/MyGrabbableObject_2.hpp"
#include "host/world.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"
#include "platform/DateAndTime.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/RestCommunication.hpp"
#include "scenario/ProgressManager.hpp"

namespace rehabvr::scenario {

using Language = platform::ConfigurationManager::SimulationLanguage;

void ProgressManagerTesting::bind(host::Binder<ProgressManagerTesting>& b) {
  b.field("progressOld", &ProgressManagerTesting::progressOld)
      .field("audioSource", &ProgressManagerTesting::audioSource)
      .field("mainKroky", &ProgressManagerTesting::mainKroky)
      .field("firstRecenter", &ProgressManagerTesting::firstRecenter)
      .field("teleports", &ProgressManagerTesting::teleports)
      .field("finalClipCZE", &ProgressManagerTesting::finalClipCZE)
      .field("finalClipDE", &ProgressManagerTesting::finalClipDE)
      .field("finalClipENG", &ProgressManagerTesting::finalClipENG)
      .field("finalClipUA", &ProgressManagerTesting::finalClipUA)
      .field("GM", &ProgressManagerTesting::GM)
      .field("startClipCZE", &ProgressManagerTesting::startClipCZE)
      .field("startClipENG", &ProgressManagerTesting::startClipENG)
      .field("startClipDE", &ProgressManagerTesting::startClipDE)
      .field("startClipUA", &ProgressManagerTesting::startClipUA)
      .field("texts", &ProgressManagerTesting::texts)
      .field("productionBuild", &ProgressManagerTesting::productionBuild)
      .field("controllingEnd", &ProgressManagerTesting::controllingEnd)
      .field("mistakesManager", &ProgressManagerTesting::mistakesManager)
      .field("optionalSteps", &ProgressManagerTesting::optionalSteps)
      .field("EqualizerCZE", &ProgressManagerTesting::EqualizerCZE)
      .field("EqualizerENG", &ProgressManagerTesting::EqualizerENG)
      .field("EqualizerDE", &ProgressManagerTesting::EqualizerDE)
      .field("EqualizerUA", &ProgressManagerTesting::EqualizerUA)
      .field("minigameManager", &ProgressManagerTesting::minigameManager)
      .field("FingerColliders", &ProgressManagerTesting::FingerColliders)
      .op("StepComplete", &ProgressManagerTesting::StepComplete)
      // The first pass invokes element 0's mainEvent; a later call the next element's,
      // which cannot lead back to the element that called it.
      .op("LoadNextPrvek", &ProgressManagerTesting::LoadNextPrvek)
      .invokes({"mainKroky[0].mainEvent"})
      .op("EndApp", &ProgressManagerTesting::EndApp)
      .op("ToggleIsBlocked", &ProgressManagerTesting::ToggleIsBlocked)
      .op("PresunProgressu", &ProgressManagerTesting::PresunProgressu)
      .op("isBlocked", &ProgressManagerTesting::SetIsBlocked)
      .op("teleportIndex", &ProgressManagerTesting::SetTeleportIndex)
      .op("ApplicationEnd", &ProgressManagerTesting::ApplicationEnd)
      .op("DelayedStartBrindle", &ProgressManagerTesting::DelayedStartBrindle)
      .op("znovuRecenter", &ProgressManagerTesting::znovuRecenter)
      .op("znovuRecenterNoRot", &ProgressManagerTesting::znovuRecenterNoRot)
      .op("TeleportDone", &ProgressManagerTesting::TeleportDone)
      .op("OffOnFingerCol", &ProgressManagerTesting::OffOnFingerCol);
}

void ProgressManagerTesting::check(host::ConfigCheck& c) const {
  c.require(GM, "GM");  // its RestCommunication is looked up at start
  if (const host::SceneNode* gm = GM.get(); gm && !gm->get_component<platform::RestCommunication>())
    c.error("GM", fmt::format("the node {} has no RestCommunication to send the reports through", gm->path()));
  c.not_empty(mainKroky, "mainKroky");
  c.require_each(teleports.items(), "teleports");
  c.require_each(FingerColliders.items(), "FingerColliders");
}

// ---------------------------------------------------------------- lifecycle

void ProgressManagerTesting::start() {
  teleportIndex_ = 0;
  isBlocked_ = false;
  RestComun = host::Ref<platform::RestCommunication>(GM->get_component<platform::RestCommunication>());
  auto& config = platform::GlobalsManager::ConfigurationManager();
  if (!config.InitConfigurationFromJSONOrLog(log()) && productionBuild) world().request_quit();
  LevelTime = config.AppFinalTimeSetup();
  startCheking = true;
  TotalAppEnd = false;
  DelayedStartBrindle();
  // No permanent grab while the start clip plays.
  hands::MyGrabbableObject_2::canGrabLeft = false;
  hands::MyGrabbableObject_2::canGrabRight = false;
}

void ProgressManagerTesting::update() {
  if (!TotalAppEnd && startCheking) AppTime += static_cast<float>(delta_time());
  if (!audioPlayed) return;
  // A missing audio source was reported at start; it plays nothing.
  const host::AudioSource* source = audioSource.get();
  if (source && source->is_playing()) return;
  hands::MyGrabbableObject_2::canGrabLeft = true;
  hands::MyGrabbableObject_2::canGrabRight = true;
  audioPlayed = false;
  LoadNextPrvek();
}

void ProgressManagerTesting::on_application_focus(bool focused) {
  if (focused || !controllingEnd) return;
  fill_score();
  RestComun->PostData(platform::GlobalsManager::LastGameScore());
}

// ---------------------------------------------------------------- steps

Prvek* ProgressManagerTesting::current_element() {
  if (prvekIndex < 0 || prvekIndex >= mainKroky.count()) return nullptr;
  return &mainKroky[prvekIndex];
}

void ProgressManagerTesting::defined_names(host::DefinedNames& n) const {
  n.kind("step");
  for (const Prvek& element : mainKroky)
    for (const Step& s : element.steps) n.add("step", s.name);
  n.add("teleport", "the start position");
  for (std::size_t i = 0; i < teleports.size(); ++i) n.add("teleport", "station " + std::to_string(i));
}

std::string ProgressManagerTesting::ignore_reason(const std::string& name) {
  if (isBlocked_) return "the runner is blocked";
  // (While the start clip plays, element 0 already takes completions.)
  const Prvek* element = current_element();
  if (!element) return "no current element: every element is done";
  bool named = false;
  for (const Step& s : element->steps) {
    if (s.name != name) continue;
    if (!s.correct) return {};
    named = true;
  }
  if (named) return "already completed";
  for (int e = 0; e < mainKroky.count(); ++e)
    for (const Step& s : mainKroky[e].steps)
      if (s.name == name) return fmt::format("no such step in element {}: a step of element {}", prvekIndex, e);
  return "no such step";
}

void ProgressManagerTesting::ignore(const std::string& name, std::string reason) {
  lastIgnored_ = Ignored{name, world().time(), reason};
  if (world().tracing())
    world().trace("step_ignored",
                  {{"node", node().path()}, {"element", prvekIndex}, {"step", name}, {"reason", std::move(reason)}});
}

std::vector<std::string> ProgressManagerTesting::awaited_steps() const {
  std::vector<std::string> out;
  if (firstPass || prvekIndex < 0 || prvekIndex >= mainKroky.count()) return out;
  for (const Step& s : mainKroky[prvekIndex].steps)
    if (!s.correct) out.push_back(s.name);
  return out;
}

void ProgressManagerTesting::StepComplete(std::string name) {
  // A completion that cannot be accepted is traced with its reason; the runner's
  // behaviour stays as it was (a completion asked while the element changes during
  // its delay is still looked for in the next element).
  if (std::string reason = ignore_reason(name); !reason.empty()) {
    ignore(name, std::move(reason));
    if (isBlocked_) return;
  }
  start_routine("StepCompleteCor", StepCompleteCor(std::move(name)));
}

host::TimedRoutine ProgressManagerTesting::StepCompleteCor(std::string name) {
  // The current element is looked up afresh at every access: a completion that
  // closes an element moves every routine still waiting on to the next one.
  // Once the last element has been left there is no current element and a
  // waiting routine simply ends.
  const double asked = world().time();
  for (int i = 0;; ++i) {
    Prvek* element = current_element();
    if (!element || i >= element->steps.count()) co_return;
    {
      Step& s = element->steps[i];
      if (s.name != name || s.correct) continue;
      s.poradi = stepIndex;
      co_await host::wait_seconds(s.DelayToNext);
    }
    element = current_element();
    if (!element || i >= element->steps.count()) co_return;
    Step& s = element->steps[i];
    s.subEvent.invoke();
    for (const auto& n : s.ToEnable) n->set_active(true);
    s.correct = true;
    stepIndex += 1;
    waitingSince_ = world().time();
    if (world().tracing()) {
      const bool in_order = !element->mandatoryOrder || s.poradi == i;
      world().trace("step_completed", {{"node", node().path()},
                                       {"element", prvekIndex},
                                       {"step", s.name},
                                       {"position", i},
                                       {"correct", in_order},
                                       {"time", asked}});
    }
    element = current_element();
    if (element && i == element->steps.count() - 1) {
      LoadNextPrvek();
      co_return;
    }
  }
}

void ProgressManagerTesting::EvaluateOptionalStep(const OptionalStep& step) {
  // A copy: the caller may pass an entry of optionalSteps itself.
  const OptionalStep outcome = step;
  for (OptionalStep& entry : optionalSteps) {
    if (entry.name != outcome.name) continue;
    entry.success = outcome.success;
    if (outcome.success == OptionalStep::Success::Correct) mistakesManager->MistakeWasntMissed(outcome.name);
  }
}

void ProgressManagerTesting::LoadNextPrvek() {
  auto started = [this](int e) {
    waitingSince_ = world().time();
    if (!world().tracing()) return;
    nlohmann::json steps = nlohmann::json::array();
    for (const Step& s : mainKroky[e].steps) steps.push_back(s.name);
    world().trace("element_started",
                  {{"node", node().path()}, {"element", e}, {"name", mainKroky[e].name}, {"steps", std::move(steps)}});
  };
  if (firstPass) {
    started(0);
    mainKroky[0].mainEvent.invoke();
    firstPass = false;
    return;
  }
  mainKroky[prvekIndex].Analyze(mistakesManager);
  stepIndex = 0;
  prvekIndex += 1;
  if (prvekIndex < mainKroky.count()) {
    started(prvekIndex);
    mainKroky[prvekIndex].mainEvent.invoke();
  } else {
    EndApp();
  }
}

void ProgressManagerTesting::ToggleIsBlocked() { isBlocked_ = !isBlocked_; }

void ProgressManagerTesting::PresunProgressu() {
  log().info("activation2");
  ProgressManager& old = *progressOld;
  // Everything is taken over; without an audio source on audioGO this runner's is left
  // empty (it then plays no clip, and says so where it would play one).
  const host::SceneNode* audio_node = old.audioGO.get();
  host::AudioSource* source = audio_node ? audio_node->get_component<host::AudioSource>() : nullptr;
  if (!source)
    log().warning(fmt::format("{}: progressOld.audioGO ({}) has no AudioSource; audioSource is left empty", describe(),
                              audio_node ? audio_node->path() : std::string("not set")));
  firstRecenter = old.firstRecenter;
  teleports = old.teleports;
  teleportIndex_ = old.teleportIndex();
  FingerColliders = old.FingerColliders;
  audioSource = host::Ref<host::AudioSource>(source);
  // Each entry becomes a step; the highlights of the next entry are what a step shows
  // when it completes (a copy of that list: the authored lists do not change at run time).
  host::List<Step> steps;
  for (int k = 0; k < old.progress.count(); ++k) {
    const Progress& e = old.progress[k];
    Step& s = steps.emplace_back();
    s.name = e.name;
    s.DelayToNext = e.DelayToNext;
    s.subEvent = e.entryEvent;
    if (k + 1 < old.progress.count()) s.ToEnable = old.progress[k + 1].Highlights;
  }
  stepsFromProgress = std::move(steps);
  finalClipCZE = old.finalClipCZE;
  finalClipDE = old.finalClipDE;
  finalClipENG = old.finalClipENG;
  finalClipUA = old.finalClipUA;
  GM = old.GM;
  startCheking = old.startCheking;
  TotalAppEnd = old.TotalAppEnd;
  EqualizerCZE = old.EqualizerCZE;
  EqualizerDE = old.EqualizerDE;
  EqualizerENG = old.EqualizerENG;
  EqualizerUA = old.EqualizerUA;
  productionBuild = old.productionBuild;
  controllingEnd = old.controllingEnd;
}

// ---------------------------------------------------------------- the end

void ProgressManagerTesting::EndApp() {
  // The end is scheduled first: without the audio source the final clip is
  // skipped (one scene-authoring error), but the session still reports.
  invoke("ApplicationEnd", 5.0);
  host::AudioSource& source = *audioSource;
  source.clip = final;
  source.Play();
}

void ProgressManagerTesting::fill_score() {
  minigames::MinigameManager& mm = *minigameManager;
  if (!mm.minigames) throw host::AuthoringError("the minigame manager has no minigame sequence (minigames)");
  auto& score = platform::GlobalsManager::LastGameScore();
  score.OdkryvaniId = 11111;
  score.GameTime = platform::TileGameScore::RoundGameTime(AppTime);
  score.DateAndTime = platform::RoundTripNow(world());
  mistakesManager->AddToPlatoformClass(mm.onTime);
  keep_one_record(*mm.minigames->mistakePlatform);
  score.FillForReport(AppTime, mm.minigames->mistakePlatform, score.DateAndTime);
  log().info(platform::TileGameScore::SessionTimeLogLine(AppTime));
}

void ProgressManagerTesting::keep_one_record(platform::MistakeList& list) {
  // The record just appended is the newest state of this scene: it takes the
  // place of the one this runner appended at an earlier report, so that every
  // report carries one record for the scene. Records of other scenes and
  // minigame parts stay as they are.
  if (list.empty()) return;
  const std::size_t appended = list.size() - 1;
  if (recordList_.lock().get() == &list && recordIndex_ && *recordIndex_ < appended &&
      list[*recordIndex_].sceneName == list[appended].sceneName) {
    list[*recordIndex_] = std::move(list[appended]);
    list.pop_back();
    return;
  }
  recordIndex_ = appended;
  recordList_ = minigameManager->minigames->mistakePlatform;
}

void ProgressManagerTesting::ApplicationEnd() {
  minigames::MinigameManager& mm = *minigameManager;
  if (!mm.minigames) throw host::AuthoringError("the minigame manager has no minigame sequence (minigames)");
  mm.minigames->firstStart = true;
  startCheking = false;
  fill_score();
  auto& score = platform::GlobalsManager::LastGameScore();
  // The session ends here even when the report cannot be sent (the log says why).
  reported_ = true;
  if (world().tracing())
    world().trace("session_ended", {{"node", node().path()},
                                    {"report", "final"},
                                    {"completed", prvekIndex >= mainKroky.count()},
                                    {"successRate", score.successRate.value_or("")}});
  RestComun->PostDataFinish(score);
  RestComun->ThisSceneEnd();
}

// ---------------------------------------------------------------- language, placement, fingers

void ProgressManagerTesting::DelayedStartBrindle() {
  host::AudioSource& source = *audioSource;
  const Language lang = platform::GlobalsManager::ConfigurationManager().ApplicationLanguage();
  if (lang == Language::English) {
    source.clip = startClipENG;
    final = finalClipENG;
    language = "en";
  }
  if (lang == Language::Czech) {
    source.clip = startClipCZE;
    final = finalClipCZE;
    language = "cs";
  }
  if (lang == Language::German) {
    source.clip = startClipDE;
    final = finalClipDE;
    language = "de";
  }
  if (lang == Language::Ukraine) {
    source.clip = startClipUA;
    final = finalClipUA;
    language = "ua";
  }
  source.Play();
}

void ProgressManagerTesting::znovuRecenter() { firstRecenter->recenterDo(); }

void ProgressManagerTesting::znovuRecenterNoRot() {
  if (teleportIndex_ < 1)
    firstRecenter->RecenterDoNoRot();
  else
    teleports[teleportIndex_ - 1]->recenterDoNoRot();
}

void ProgressManagerTesting::TeleportDone() { StepComplete("Teleport"); }

void ProgressManagerTesting::OffOnFingerCol() { start_routine("CollidersOffOn", CollidersOffOn()); }

host::TimedRoutine ProgressManagerTesting::CollidersOffOn() {
  for (const auto& c : FingerColliders) c->set_enabled(false);
  co_await host::wait_seconds(0.1);
  for (const auto& c : FingerColliders) c->set_enabled(true);
}

}  // namespace rehabvr::scenario
