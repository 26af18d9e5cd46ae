#include "scenario/ProgressManager.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/render/line_renderer.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/world.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"
#include "platform/DateAndTime.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/RestCommunication.hpp"
#include "scenario/SceneRecord.hpp"

namespace rehabvr::scenario {

using Language = platform::ConfigurationManager::SimulationLanguage;

void ProgressManager::bind(host::Binder<ProgressManager>& b) {
  b.field("audioGO", &ProgressManager::audioGO)
      .field("successSound", &ProgressManager::successSound)
      .field("FingerColliders", &ProgressManager::FingerColliders)
      .field("firstRecenter", &ProgressManager::firstRecenter)
      .field("teleports", &ProgressManager::teleports)
      .field("index", &ProgressManager::index)
      .field("texts", &ProgressManager::texts)
      .field("progress", &ProgressManager::progress)
      .field("finalClipCZE", &ProgressManager::finalClipCZE)
      .field("finalClipDE", &ProgressManager::finalClipDE)
      .field("finalClipENG", &ProgressManager::finalClipENG)
      .field("finalClipUA", &ProgressManager::finalClipUA)
      .field("endEvent", &ProgressManager::endEvent)
      .field("GM", &ProgressManager::GM)
      .field("RestComun", &ProgressManager::RestComun)
      .field("mistakeManager", &ProgressManager::mistakeManager)
      .field("AppTime", &ProgressManager::AppTime)
      .field("EqualizerCZE", &ProgressManager::EqualizerCZE)
      .field("EqualizerENG", &ProgressManager::EqualizerENG)
      .field("EqualizerDE", &ProgressManager::EqualizerDE)
      .field("EqualizerUA", &ProgressManager::EqualizerUA)
      .field("productionBuild", &ProgressManager::productionBuild)
      .field("minigameManager", &ProgressManager::minigameManager)
      .field("controllingEnd", &ProgressManager::controllingEnd)
      .op("True", &ProgressManager::True)
      .op("ZapnoutRenderers", &ProgressManager::ZapnoutRenderers)
      .op("isBlocked", &ProgressManager::SetIsBlocked)
      .op("teleportIndex", &ProgressManager::SetTeleportIndex)
      .op("ApplicationEnd", &ProgressManager::ApplicationEnd)
      .op("DelayedStartBrindle", &ProgressManager::DelayedStartBrindle)
      .op("znovuRecenter", &ProgressManager::znovuRecenter)
      .op("znovuRecenterNoRot", &ProgressManager::znovuRecenterNoRot)
      .op("TeleportDone", &ProgressManager::TeleportDone)
      .op("OffOnFingerCol", &ProgressManager::OffOnFingerCol);
}

void ProgressManager::defined_names(host::DefinedNames& n) const {
  n.add("teleport", "the start position");
  for (std::size_t i = 0; i < teleports.size(); ++i) n.add("teleport", "station " + std::to_string(i));
  std::size_t flags = 0;
  for (const Progress& p : progress) flags = std::max(flags, p.bools.size());
  n.kind("flag");
  for (std::size_t i = 0; i < flags; ++i) n.add("flag", "flag " + std::to_string(i));
}

void ProgressManager::check(host::ConfigCheck& c) const {
  if (const host::SceneNode* audio = audioGO.get(); audio && !audio->get_component<host::AudioSource>())
    c.error("audioGO", fmt::format("the node {} has no AudioSource to play the clips on", audio->path()));
  if (progress.empty())
    c.error("progress", "needs at least one entry");
  else
    c.index(index, progress.size(), "index");
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const Progress& e = progress.items()[i];
    const std::string at = fmt::format("progress[{}]", i);
    if (e.bools.empty()) c.warning(at + ".bools", "no completion flags: the entry can never complete");
    if (e.playSuccess && !successSound && i + 1 < progress.size())
      c.warning(at + ".playSuccess",
                "the runner has no successSound: nothing is heard, the next instruction only comes 0.1 s later");
    // The runner switches an entry's colliders off and hides its highlights only when
    // the entry begins: what is authored on is usable (or seen) from the start.
    if (std::cmp_greater(i, index)) {
      for (std::size_t k = 0; k < e.colliders.size(); ++k)
        if (const host::Collider* col = e.colliders.items()[k].get();
            col && col->enabled() && col->node().active_in_hierarchy())
          c.warning(fmt::format("{}.colliders[{}]", at, k),
                    fmt::format("{} is on from the start: the trainee can act on entry {} before it begins "
                                "(author it \"enabled\": false)",
                                col->describe(), i));
      for (std::size_t k = 0; k < e.Highlights.size(); ++k)
        if (const host::SceneNode* n = e.Highlights.items()[k].get(); n && n->active_in_hierarchy())
          c.warning(fmt::format("{}.Highlights[{}]", at, k),
                    fmt::format("{} is shown from the start, before entry {} begins (author it \"active\": false)",
                                n->path(), i));
    }
    for (std::size_t k = 0; k < e.renderers.size(); ++k)
      if (const host::Component* r = e.renderers.items()[k].get();
          r && !dynamic_cast<const host::render::MeshRenderer*>(r) &&
          !dynamic_cast<const host::render::LineRenderer*>(r))
        c.warning(fmt::format("{}.renderers[{}]", at, k),
                  fmt::format("{} is not a renderer: when the entry begins it is switched off (and "
                              "ZapnoutRenderers switches it on)",
                              r->describe()));
  }
  c.require_each(FingerColliders.items(), "FingerColliders");
  c.require_each(texts.text_cze.items(), "texts.text_cze");
  c.require_each(texts.text_eng.items(), "texts.text_eng");
  c.require_each(texts.text_de.items(), "texts.text_de");
  c.require_each(texts.text_ua.items(), "texts.text_ua");
  c.require_each(teleports.items(), "teleports");
}

// ---------------------------------------------------------------- lifecycle

void ProgressManager::start() {
  teleportIndex_ = 0;
  isBlocked_ = false;
  completed_.assign(progress.size(), false);
  auto& config = platform::GlobalsManager::ConfigurationManager();
  if (!config.InitConfigurationFromJSONOrLog(log()) && productionBuild) world().request_quit();
  LevelTime = config.AppTime() == platform::ConfigurationManager::ApplicationTime::Fifteen ? 900.0f : 600.0f;
  startCheking = true;
  TotalAppEnd = false;
  DelayedStartBrindle();
  select_texts();
  host::AudioSource* source = audioGO->get_component<host::AudioSource>();
  if (!source) throw host::AuthoringError(fmt::format("audioGO ({}) has no AudioSource", audioGO->path()));
  audioSource = host::Ref<host::AudioSource>(source);
  source->playOnAwake = false;
  fingers_off(index);
  source->clip = FindSoundClip(0);
  source->Play();
  trace_entry(index, "instruction");
}

void ProgressManager::update() {
  if (!TotalAppEnd && startCheking) AppTime += static_cast<float>(delta_time());
  if (AppTime >= LevelTime && !TotalAppEnd) {
    startCheking = false;
    TotalAppEnd = true;
    controllingEnd = false;
    log().info(fmt::format("The time limit of {} s is reached", LevelTime));
    ApplicationEnd();
  }
  // Without an audio source (reported at start) there is nothing to await.
  const host::AudioSource* source = audioSource.get();
  if (!source || source->is_playing() || !audioPlayed) return;
  audioPlayed = false;
  if (index < progress.count()) {
    fingers_on(index);
    trace_entry(index, "acting");
  }
  if (konec) start_routine("konecApp", konecApp());
}

void ProgressManager::on_application_focus(bool focused) {
  if (focused || !controllingEnd) return;
  fill_score();
  RestComun->PostData(platform::GlobalsManager::LastGameScore());
}

// ---------------------------------------------------------------- entries

Progress* ProgressManager::entry(std::int32_t i) {
  if (i < 0 || i >= progress.count()) return nullptr;
  return &progress[i];
}

void ProgressManager::trace_entry(std::int32_t i, const char* state) {
  if (std::string_view(state) == "instruction") waitingSince_ = world().time();
  if (!world().tracing()) return;
  const Progress* e = entry(i);
  world().trace("progress_entry",
                {{"node", node().path()}, {"index", i}, {"name", e ? e->name : std::string()}, {"state", state}});
}

void ProgressManager::True(std::int32_t progressIndex) {
  Progress& e = progress[index];
  if (progressIndex < 0 || static_cast<std::size_t>(progressIndex) >= e.bools.size())
    host::throw_index_error(progressIndex, e.bools.size());
  e.bools[static_cast<std::size_t>(progressIndex)] = true;
  for (bool b : e.bools)
    if (!b) return;
  if (completed_.size() != progress.size()) completed_.resize(progress.size(), false);
  if (completed_[static_cast<std::size_t>(index)]) {
    // The entry completed already and its delay runs: a second completion would
    // advance once more and complete the next entry without the trainee.
    log().info(fmt::format("Entry {} is complete already; flag {} changes nothing", index, progressIndex));
    trace_entry(index, "already_complete");
    lastIgnored_ = std::make_pair(e.name, world().time());
    if (world().tracing())
      world().trace("step_ignored", {{"node", node().path()},
                                     {"index", index},
                                     {"step", e.name},
                                     {"flag", progressIndex},
                                     {"reason", "already completed"}});
    return;
  }
  completed_[static_cast<std::size_t>(index)] = true;
  trace_entry(index, "complete");
  if (world().tracing())
    world().trace(
        "step_completed",
        {{"node", node().path()}, {"index", index}, {"step", e.name}, {"correct", true}, {"time", world().time()}});
  start_routine("DelayNext", DelayNext(index));
}

host::TimedRoutine ProgressManager::DelayNext(std::int32_t i) {
  co_await host::wait_seconds(progress[i].DelayToNext);
  progress[i].entryEvent.invoke();
  index += 1;
  if (index < progress.count())
    start_routine("playNext", playNext(index));
  else
    EndApp();
}

host::TimedRoutine ProgressManager::playNext(std::int32_t i) {
  fingers_off(i);
  trace_entry(i, "instruction");
  host::AudioSource& source = *audioSource;
  if (i >= 1 && progress[i - 1].playSuccess) {
    source.clip = successSound;
    source.Play();
    const double length = successSound ? successSound->length() : 0.0;
    co_await host::wait_seconds(length + 0.1);
  }
  // Entry i was completed meanwhile: its instruction must not come back.
  if (index != i) co_return;
  host::AudioSource& now = *audioSource;
  now.clip = FindSoundClip(i);
  now.Play();
  audioPlayed = true;
  co_await host::next_frame();
}

void ProgressManager::fingers_off(std::int32_t i) {
  for (const auto& c : FingerColliders) c->set_enabled(false);
  Progress* e = entry(i);
  if (!e) return;
  for (const auto& c : e->colliders)
    if (host::Collider* p = c.get()) p->set_enabled(false);
  for (const auto& n : e->Highlights)
    if (host::SceneNode* p = n.get()) p->set_active(false);
}

void ProgressManager::fingers_on(std::int32_t i) {
  for (const auto& c : FingerColliders) c->set_enabled(true);
  Progress* e = entry(i);
  if (!e) return;
  for (const auto& c : e->colliders)
    if (host::Collider* p = c.get()) p->set_enabled(true);
  for (const auto& n : e->Highlights)
    if (host::SceneNode* p = n.get()) p->set_active(true);
  for (const auto& r : e->renderers)
    if (host::Component* p = r.get()) p->set_enabled(false);
}

void ProgressManager::ZapnoutRenderers() {
  Progress& e = progress[index];
  for (const auto& r : e.renderers)
    if (host::Component* p = r.get()) p->set_enabled(true);
}

// ---------------------------------------------------------------- language

void ProgressManager::DelayedStartBrindle() {
  const Language lang = platform::GlobalsManager::ConfigurationManager().ApplicationLanguage();
  if (lang == Language::English) language = "en";
  if (lang == Language::Czech) language = "cs";
  if (lang == Language::German) language = "de";
  if (lang == Language::Ukraine) language = "uk";
}

void ProgressManager::select_texts() {
  auto set = [](const host::List<host::Ref<host::SceneNode>>& list, bool on) {
    for (const auto& n : list) n->set_active(on);
  };
  auto show = [&](bool cze, bool de, bool eng, bool ua) {
    set(texts.text_cze, cze);
    set(texts.text_de, de);
    set(texts.text_eng, eng);
    set(texts.text_ua, ua);
  };
  if (language == "cs") show(true, false, false, false);
  if (language == "de") show(false, true, false, false);
  if (language == "en") show(false, false, true, false);
  if (language == "uk") show(false, false, false, true);
}

std::shared_ptr<host::AudioClip> ProgressManager::FindSoundClip(std::int32_t i) {
  const Progress& e = progress[i];
  if (language == "en") clip = e.clipENG;
  if (language == "cs") clip = e.clipCZE;
  if (language == "de") clip = e.clipDE;
  if (language == "uk") clip = e.clipUA;
  return clip;
}

std::shared_ptr<host::AudioClip> ProgressManager::EndSoundClip() {
  if (language == "en") clip = finalClipENG;
  if (language == "cs") clip = finalClipCZE;
  if (language == "de") clip = finalClipDE;
  if (language == "uk") clip = finalClipUA;
  return clip;
}

// ---------------------------------------------------------------- the end

void ProgressManager::EndApp() {
  host::AudioSource& source = *audioSource;
  source.clip = EndSoundClip();
  source.Play();
  start_routine("konecApp", konecApp());
  audioPlayed = true;
  trace_entry(index, "closing");
  endEvent.invoke();
  konec = true;
}

host::TimedRoutine ProgressManager::konecApp() {
  co_await host::wait_seconds(6.0);
  ApplicationEnd();
}

void ProgressManager::fill_score() {
  auto& score = platform::GlobalsManager::LastGameScore();
  minigames::MinigameManager* mm = minigameManager.get();
  if (mm && !mm->minigames) throw host::AuthoringError("the minigame manager has no minigame sequence (minigames)");
  // This scene's record, in place of the one an earlier report of this runner added.
  if (minigames::MistakesManager* mistakes = mistakeManager.get())
    ReplaceSceneRecord(*mistakes, "Stihl", scene_record_);
  // Read after the record went in: the first record may have created the list.
  std::shared_ptr<platform::MistakeList> list = mm ? mm->minigames->mistakePlatform : score.Mistakes;
  // The rate is computed as the element/step runner does, over the records reported.
  score.FillForReport(AppTime, list, platform::RoundTripNow(world()));
  score.InfoText = index < progress.count() ? "Nedokončeno" : "Dokončeno";
  log().info(platform::TileGameScore::SessionTimeLogLine(AppTime));
}

void ProgressManager::ApplicationEnd() {
  if (reported_) {
    log().info("The final report of this session was sent already; this end posts nothing");
    return;
  }
  startCheking = false;
  if (minigames::MinigameManager* mm = minigameManager.get()) {
    if (!mm->minigames) throw host::AuthoringError("the minigame manager has no minigame sequence (minigames)");
    mm->minigames->firstStart = true;
  }
  platform::RestCommunication& rest = *RestComun;
  fill_score();
  reported_ = true;
  auto& score = platform::GlobalsManager::LastGameScore();
  if (world().tracing())
    world().trace("session_ended", {{"node", node().path()},
                                    {"report", "final"},
                                    {"completed", index >= progress.count()},
                                    {"successRate", score.successRate.value_or("")}});
  rest.PostDataFinish(score);
  rest.ThisSceneEnd();
}

// ---------------------------------------------------------------- placement, fingers

void ProgressManager::znovuRecenter() {
  if (teleportIndex_ < 1)
    firstRecenter->recenterDo();
  else
    teleports[teleportIndex_ - 1]->recenterDo();
}

void ProgressManager::znovuRecenterNoRot() {
  if (teleportIndex_ < 1)
    firstRecenter->RecenterDoNoRot();
  else
    teleports[teleportIndex_ - 1]->recenterDoNoRot();
}

void ProgressManager::TeleportDone() { True(0); }

void ProgressManager::OffOnFingerCol() { start_routine("CollidersOffOn", CollidersOffOn()); }

host::TimedRoutine ProgressManager::CollidersOffOn() {
  for (const auto& c : FingerColliders) c->set_enabled(false);
  co_await host::wait_seconds(0.1);
  for (const auto& c : FingerColliders) c->set_enabled(true);
}

}  // namespace rehabvr::scenario
