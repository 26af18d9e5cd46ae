#include "minigames/MinigameManager.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "host/animation/animator.hpp"
#include "host/audio.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "minigames/MistakesManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "scenario/IProgress.hpp"

namespace rehabvr::minigames {

namespace {

constexpr const char* kProgressNode = "Progress_Manager";
constexpr const char* kEyeNode = "CenterEyeAnchor";
constexpr const char* kRecenterNode = "RecenterStart";
constexpr double kFadeWait = 2.0;   // seconds after the cover trigger before the load
constexpr double kClipTail = 0.5;   // seconds after a clip's end before the cover trigger

// Rounds x to `digits` decimal places, halves to the even neighbour (double precision).
double round_half_even(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::nearbyint(x * scale) / scale;  // the default rounding mode: to nearest, ties to even
}

// A whole number as the counter shows it: at least two digits, zero-padded; a
// minus sign in front of the digits. Values beyond a 64-bit integer are printed from
// the double itself, so no conversion can overflow.
std::string two_digits(double whole) {
  const bool negative = whole < 0;
  const double a = std::fabs(whole);
  std::string digits;
  if (a < 9.0e18)
    digits = fmt::format("{:02}", static_cast<long long>(a));
  else
    digits = fmt::format("{:.0f}", a);
  return negative ? "-" + digits : digits;
}

// First active node named `name` among the nodes of the current scene (depth first,
// roots in creation order), leaving out nodes kept from an earlier scene: the old
// runner and anything it carries along must not stand in for the new scene's nodes.
host::SceneNode* find_in_scene(const host::World& world, std::string_view name, bool include_inactive = false) {
  struct Walk {
    static host::SceneNode* in(host::SceneNode& n, std::string_view name, bool include_inactive) {
      if (n.destroyed() || (!include_inactive && !n.active_in_hierarchy())) return nullptr;
      if (n.name() == name) return &n;
      for (const auto& c : n.children())
        if (auto* f = in(*c, name, include_inactive)) return f;
      return nullptr;
    }
  };
  for (const auto& r : world.roots())
    if (!r->kept_across_scene_change())
      if (auto* f = Walk::in(*r, name, include_inactive)) return f;
  return nullptr;
}

// The scene's own node of that name (active first), else a kept one (the runner of the
// scene before, when this scene has none of its own).
host::SceneNode* find_own_first(const host::World& world, std::string_view name) {
  if (auto* n = find_in_scene(world, name)) return n;
  if (auto* n = find_in_scene(world, name, true)) return n;
  if (auto* n = world.find(name)) return n;
  return world.find_any(name);
}

host::SceneNode& require_node(const host::World& world, const char* name, const char* what) {
  host::SceneNode* n = world.find(name);
  if (!n) throw host::AuthoringError(fmt::format("there is no active node named \"{}\" ({})", name, what));
  return *n;
}

}  // namespace

std::int32_t round_degree(float yaw) { return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(yaw))); }
std::int32_t truncate_degree(float yaw) { return static_cast<std::int32_t>(std::trunc(static_cast<double>(yaw))); }

void MinigameManager::bind(host::Binder<MinigameManager>& b) {
  b.field("minigames", &MinigameManager::minigames)
      .field("counterText", &MinigameManager::counterText)
      .field("partsText", &MinigameManager::partsText)
      .field("effectTime", &MinigameManager::effectTime)
      .field("onFail", &MinigameManager::onFail)
      .field("mistakesManager", &MinigameManager::mistakesManager)
      .op("StartMinigames", &MinigameManager::StartMinigames)
      .op("StartTimer", &MinigameManager::StartTimer)
      .op("StopTime", &MinigameManager::StopTime)
      .op("NextPart", &MinigameManager::NextPart)
      .op("FailedPartMet", &MinigameManager::FailedPartMet);
}

void MinigameManager::check(host::ConfigCheck& c) const {
  if (!minigames) {
    c.error("minigames", "required asset is not set");
    return;
  }
  const Minigames& s = *minigames;
  const std::size_t parts = s.parts.size();
  // currentPart may also stand at the end minigame, one past the parts.
  auto part_or_end = [&](std::int32_t value, const char* field) {
    if (value < 0 || static_cast<std::size_t>(value) > parts)
      c.error(field, fmt::format("{} is neither a part nor the end (0 to {})", value, parts));
  };
  part_or_end(s.currentPart, "minigames.currentPart");
  part_or_end(s.startPart, "minigames.startPart");
  if (parts == 0) return;  // no part is ever loaded: the sequence only carries the mistake records
  auto usable = [&](const Minigame& m, const std::string& field) {
    if (m.scenesToLoadNames.empty()) c.error(field + ".scenesToLoadNames", "no candidate scene to load");
    c.index(m.onFailedReturnToLevel, parts, field + ".onFailedReturnToLevel");
  };
  for (std::size_t i = 0; i < parts; ++i) usable(s.parts.items()[i], fmt::format("minigames.parts[{}]", i));
  usable(s.end, "minigames.end");
}

// ---------------------------------------------------------------- state

Minigames& MinigameManager::sequence() const {
  if (!minigames) throw host::AuthoringError("the minigame runner has no minigame sequence (minigames)");
  return *minigames;
}

bool MinigameManager::current_is_part() const {
  const Minigames& s = sequence();
  return static_cast<long long>(s.currentPart) < static_cast<long long>(s.parts.size());
}

const Minigame& MinigameManager::current_or_end() const {
  const Minigames& s = sequence();
  return current_is_part() ? s.parts[s.currentPart] : s.end;
}

scenario::IProgress* MinigameManager::progressManager() const {
  auto c = progress_.lock();
  if (!c || c->destroyed()) return nullptr;
  return dynamic_cast<scenario::IProgress*>(c.get());
}

// ---------------------------------------------------------------- lifecycle

void MinigameManager::awake() { VariablesSetup(); }

void MinigameManager::VariablesSetup() {
  onTime = "Stihl";
  progress_.reset();
  // The scene's own scenario runner: the kept runner of the scene before (which may sit
  // on a "Progress_Manager" of its own) only when this scene has none.
  host::SceneNode* found = find_own_first(world(), kProgressNode);
  if (!found)
    throw host::AuthoringError(
        fmt::format("there is no node named \"{}\" (the scene's scenario runner)", kProgressNode));
  host::SceneNode& pm = *found;
  host::Component* runner = nullptr;
  for (const auto& c : pm.components())
    if (!c->destroyed() && dynamic_cast<scenario::IProgress*>(c.get())) {
      runner = c.get();
      break;
    }
  if (!runner)
    throw host::AuthoringError(fmt::format("the node \"{}\" has no scenario runner (IProgress)", kProgressNode));
  progress_ = runner->weak_from_this();
  dynamic_cast<scenario::IProgress*>(runner)->SetIsBlocked(false);
  UpdatePartsText();
  Minigames& s = sequence();
  const Minigame* m = nullptr;
  if (s.firstStart) {
    if (s.mistakePlatform)
      s.mistakePlatform->clear();  // the list object stays: the report refers to it
    else
      s.mistakePlatform = std::make_shared<platform::MistakeList>();
    m = &s.start;
    s.firstStart = false;
    s.endScene = false;
  } else {
    m = &current_or_end();
  }
  timeRemaining = m->realTime;
  UpdateTimeText(m->realTime);
}

void MinigameManager::update() {
  if (!timerIsRunning) return;
  if (timeRemaining > 0.0f) {
    timeRemaining -= static_cast<float>(delta_time());
    UpdateTimeText(timeRemaining);
    return;
  }
  timeRemaining = 0.0f;
  timerIsRunning = false;
  if (world().tracing()) world().trace("minigame", {{"event", "time_out"}, {"node", node().path()}});
  scenario::IProgress* pm = progressManager();
  if (!pm) throw host::AuthoringError("the scene's scenario runner (Progress_Manager) is missing or gone");
  pm->SetIsBlocked(true);
  onFail.invoke();
}

void MinigameManager::on_application_quit() {
  if (minigames) minigames->currentPart = minigames->startPart;
}

// ---------------------------------------------------------------- display

float MinigameManager::Remap(float value, float from1, float to1, float from2, float to2) {
  return (value - from1) / (to1 - from1) * (to2 - from2) + from2;
}

std::string MinigameManager::CountdownText(float d) {
  if (!std::isfinite(d)) return "00:00";
  const float in_minutes = d / 60.0f;        // single precision, as the display divides
  const float rest = std::fmod(d, 60.0f);    // single-precision modulo
  const double minutes = std::floor(round_half_even(static_cast<double>(in_minutes), 3));
  const double seconds = std::floor(round_half_even(static_cast<double>(rest), 1));
  return two_digits(minutes) + ":" + two_digits(seconds);
}

void MinigameManager::UpdatePartsText() {
  const Minigames& s = sequence();
  // In 64 bits: an index authored at the 32-bit maximum still shows its successor.
  const long long shown = static_cast<long long>(s.currentPart) + 1;
  const long long positions = static_cast<long long>(s.parts.size()) + 1;
  if (partsText) partsText->SetText(fmt::format("{}/{}", shown, positions));
}

void MinigameManager::UpdateTimeText(float timeToDisplay) {
  const Minigame& m = current_or_end();
  const float d = Remap(std::fabs(timeToDisplay), 0.0f, m.realTime, 0.0f, m.shownTime);
  if (!std::isfinite(d) && !reported_non_finite_) {
    reported_non_finite_ = true;
    world().report_error(
        *this, "UpdateTimeText",
        fmt::format("the countdown cannot be shown: {} s scaled by shownTime {} / realTime {} is not a "
                    "finite number; the counter shows 00:00",
                    timeToDisplay, m.shownTime, m.realTime));
  }
  if (counterText) counterText->SetText(CountdownText(d));
}

// ---------------------------------------------------------------- operations

void MinigameManager::StartTimer() {
  const Minigames& s = sequence();
  const bool in_parts = s.currentPart >= 0 && current_is_part();
  timeRemaining = in_parts ? s.parts[s.currentPart].realTime : s.end.realTime;
  timerIsRunning = effectTime;
  if (world().tracing())
    world().trace("minigame", {{"event", "timer_started"},
                               {"node", node().path()},
                               {"part", s.currentPart},
                               {"seconds", timeRemaining},
                               {"running", timerIsRunning}});
}

void MinigameManager::StopTime() {
  timerIsRunning = false;
  onTime = "Nestihl";
}

void MinigameManager::StartMinigames() { start_routine("StartMinigamesCor", StartMinigamesCor()); }

void MinigameManager::NextPart() {
  Minigames& s = sequence();
  // Checked before anything changes: the next index must exist as a 32-bit number.
  if (s.currentPart == std::numeric_limits<std::int32_t>::max())
    throw host::AuthoringError(
        fmt::format("currentPart {} has no next part (the largest 32-bit index)", s.currentPart));
  mistakesManager->AddToPlatoformClass(onTime);
  timerIsRunning = false;
  if (world().tracing())
    world().trace("minigame",
                  {{"event", "part_finished"}, {"node", node().path()}, {"part", s.currentPart}, {"onTime", onTime}});
  s.currentPart += 1;
  if (current_is_part())
    start_routine("NextLevel", NextLevel());
  else
    start_routine("LoadEnd", LoadEnd());
}

void MinigameManager::FailedPartMet() { start_routine("FailedPart", FailedPart()); }

// ---------------------------------------------------------------- scene change steps

void MinigameManager::keep() {
  // A time-out now would start a second scene change: the countdown ends here.
  if (timerIsRunning) {
    timerIsRunning = false;
    log().info(fmt::format("{}: the countdown stops, the scene changes", node().path()));
  }
  // Only the node's own branch survives the change: moved to the top level first,
  // the old scene around it (its "RecenterStart", its rig) is not kept with it.
  if (node().parent()) node().set_parent(nullptr, true);
  node().keep_across_scene_change();
}

MinigameManager::Pose MinigameManager::pose() const {
  const host::SceneNode& eye = require_node(world(), kEyeNode, "the XR rig's centre eye");
  return {eye.position(), eye.yaw()};
}

void MinigameManager::fade() {
  host::SceneNode& eye = require_node(world(), kEyeNode, "the XR rig's centre eye");
  auto* animator = eye.get_component_in_children<host::Animator>();
  if (!animator)
    throw host::AuthoringError(fmt::format("no Animator on or below \"{}\" for the cover trigger \"Up\"", kEyeNode));
  animator->SetTrigger("Up");
}

void MinigameManager::play_once(const std::shared_ptr<host::AudioClip>& clip) {
  auto* source = node().get_component<host::AudioSource>();
  if (!source) throw host::AuthoringError("the minigame runner's node has no AudioSource to play the clip on");
  source->PlayOneShot(clip);
}

host::AsyncOperation MinigameManager::begin_load(const std::string& scene, const char* routine) {
  if (world().tracing())
    world().trace("minigame",
                  {{"event", "scene_change"}, {"node", node().path()}, {"routine", routine}, {"scene", scene}});
  return world().load_scene_async(scene);
}

void MinigameManager::hand_over(const Pose& p, std::int32_t degree) {
  struct DestroyAtEnd {
    host::SceneNode& node;
    ~DestroyAtEnd() {
      try {
        node.destroy();
      } catch (...) {
      }
    }  // also when the recenter fails: the old runner never lingers
  } end{node()};
  host::SceneNode* spot = find_in_scene(world(), kRecenterNode);
  if (!spot) throw host::AuthoringError(fmt::format("the new scene has no active node named \"{}\"", kRecenterNode));
  auto* r = spot->get_component<placement::Recenter_CameraUplneNovy>();
  if (!r) throw host::AuthoringError(fmt::format("the node \"{}\" has no Recenter_CameraUplneNovy", kRecenterNode));
  spot->set_position(p.position);
  r->degree = degree;
  if (world().tracing())
    world().trace("minigame", {{"event", "hand_over"},
                               {"node", node().path()},
                               {"degree", degree},
                               {"position", {p.position.x, p.position.y, p.position.z}}});
  if (!world().registry()) throw host::AuthoringError("no component registry to reach ResetVRPosition through");
  world().registry()->call(*r, "ResetVRPosition", host::HookArg{});
}

// ---------------------------------------------------------------- routines

host::TimedRoutine MinigameManager::StartMinigamesCor() {
  keep();
  const Pose p = pose();
  Minigames& s = sequence();
  const std::string scene = s.parts[s.currentPart].GetRandomSceneName(world().random());
  host::AsyncOperation op = begin_load(scene, "StartMinigamesCor");
  while (!op.is_done()) {
    log().info("Loading the Scene");
    co_await host::next_frame();
  }
  hand_over(p, round_degree(p.yaw));
}

host::TimedRoutine MinigameManager::NextLevel() {
  keep();
  Minigames& s = sequence();
  const std::shared_ptr<host::AudioClip> clip = s.parts[static_cast<long long>(s.currentPart) - 1].successClip;
  if (clip) {
    play_once(clip);
    co_await host::wait_seconds(clip->length() + kClipTail);
    fade();
    co_await host::wait_seconds(kFadeWait);
  }
  const Pose p = pose();
  const std::string scene = s.parts[s.currentPart].GetRandomSceneName(world().random());
  host::AsyncOperation op = begin_load(scene, "NextLevel");
  while (!op.is_done()) {
    log().info("Loading the Scene");
    co_await host::next_frame();
  }
  hand_over(p, round_degree(p.yaw));
}

host::TimedRoutine MinigameManager::LoadEnd() {
  keep();
  const Pose p = pose();
  const std::int32_t k = truncate_degree(p.yaw);
  fade();
  Minigames& s = sequence();
  s.endScene = true;
  co_await host::wait_seconds(kFadeWait);
  const std::string scene = s.end.GetRandomSceneName(world().random());
  host::AsyncOperation op = begin_load(scene, "LoadEnd");
  while (!op.is_done()) {
    log().info("Loading the Scene");
    co_await host::next_frame();
  }
  hand_over(p, k);
}

host::TimedRoutine MinigameManager::FailedPart() {
  keep();
  const Pose p = pose();
  Minigames& s = sequence();
  const Minigame& failed = s.endScene ? s.end : s.parts[s.currentPart];
  const std::shared_ptr<host::AudioClip> clip = failed.failClip;
  if (clip) {
    play_once(clip);
    co_await host::wait_seconds(clip->length() + kClipTail);
    fade();
    co_await host::wait_seconds(kFadeWait);
  }
  s.currentPart = s.endScene ? s.end.onFailedReturnToLevel : s.parts[s.currentPart].onFailedReturnToLevel;
  const std::string scene = s.parts[s.currentPart].GetRandomSceneName(world().random());
  host::AsyncOperation op = begin_load(scene, "FailedPart");
  while (!op.is_done()) {
    log().info("Loading the Scene");
    co_await host::next_frame();
  }
  hand_over(p, round_degree(p.yaw));
}

}  // namespace rehabvr::minigames
