/*
 * Turns the current state of a scene into one JSON object. The element runner is looked up first
 * and the linear runner only when there is none, so at most one of them supplies the base object.
 * The instruction and the minigame are added afterwards, because assigning the runner's state
 * replaces the whole object.
 */
#include "session_state.hpp"

#include <string>

#include "host/audio.hpp"
#include "host/text_label.hpp"

#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::cli {

namespace {

using nlohmann::json;

json element_state(scenario::ProgressManagerTesting& pm) {
  json s{{"runner", "element"},
         {"elements", pm.mainKroky.count()},
         {"blocked", pm.isBlocked()},
         {"reported", pm.reported()},
         {"since", pm.waiting_since()}};
  // Tested before the index, so the start clip is reported whatever prvekIndex holds. After that,
  // with 3 elements, indexes 0 to 2 describe an element and 3 or -1 means the final report.
  if (pm.firstPass) {
    s["waiting"] = "start clip";
  } else if (pm.prvekIndex >= 0 && pm.prvekIndex < pm.mainKroky.count()) {
    const scenario::Prvek& e = pm.mainKroky[pm.prvekIndex];
    s["element"] = {{"index", pm.prvekIndex}, {"name", e.name}, {"completed", pm.stepIndex}};
    const auto awaited = pm.awaited_steps();
    s["steps"] = awaited;
    // Repeats the first awaited step. The check is needed because front() on an empty list is
    // undefined.
    if (!awaited.empty()) s["step"] = awaited.front();
  } else {
    s["waiting"] = "final report";
  }
  if (const auto& ignored = pm.last_ignored())
    s["ignored"] = {{"step", ignored->step}, {"time", ignored->time}, {"reason", ignored->reason}};
  return s;
}

json linear_state(scenario::ProgressManager& pm) {
  json s{{"runner", "linear"},
         {"entries", pm.progress.count()},
         {"reported", pm.reported()},
         {"since", pm.waiting_since()}};
  if (pm.index >= 0 && pm.index < pm.progress.count()) {
    const scenario::Progress& e = pm.progress[pm.index];
    // Starts as an array so that an entry with every flag set gives [] and not null. Flags true,
    // false, false give [1,2].
    json unset = json::array();
    for (std::size_t k = 0; k < e.bools.size(); ++k)
      if (!e.bools[k]) unset.push_back(k);
    s["entry"] = {{"index", pm.index}, {"name", e.name}, {"flags", e.bools.size()}, {"unset", unset}};
  } else {
    s["waiting"] = "final report";
  }
  return s;
}

// The instruction: the clip the runner's audio source plays (or played last).
void add_instruction(json& s, const host::AudioSource* source) {
  // A clip that has stopped stays listed with playing false; without a source or clip nothing is
  // added.
  if (source && source->clip)
    s["instruction"] = {{"clip", source->clip->asset_name()}, {"playing", source->is_playing()}};
}

json minigame_state(minigames::MinigameManager& mm) {
  json s{{"countdown", mm.timeRemaining}, {"running", mm.timerIsRunning}, {"onTime", mm.onTime}};
  // Without linked minigames the countdown is still reported, and only the part keys are left out.
  if (mm.minigames) {
    s["part"] = mm.minigames->currentPart;
    s["parts"] = mm.minigames->parts.count();
  }
  // What the scene's own displays show (the counter shows the countdown scaled).
  if (auto* t = mm.counterText.get()) s["counterText"] = t->text;
  if (auto* t = mm.partsText.get()) s["partsText"] = t->text;
  return s;
}

}  // namespace

// A scene with none of these parts gives an empty object. The label's text joins the clip under
// "instruction", or creates that key if no clip was added.
nlohmann::json session_state(host::World& world) {
  json s = json::object();
  if (auto* pm = scene_runner<scenario::ProgressManagerTesting>(world)) {
    s = element_state(*pm);
    add_instruction(s, pm->audioSource.get());
  } else if (auto* lm = scene_runner<scenario::ProgressManager>(world)) {
    s = linear_state(*lm);
    add_instruction(s, lm->audioSource.get());
  }
  // The instruction text, where the scene shows it on a label named "Instructions"
  // (docs/scenario-walkthrough.md).
  if (host::SceneNode* n = world.find("Instructions"))
    if (const auto* label = n->get_component<host::TextLabel>()) s["instruction"]["text"] = label->text;
  if (auto* mm = scene_runner<minigames::MinigameManager>(world)) s["minigame"] = minigame_state(*mm);
  return s;
}

}  // namespace rehabvr::cli
