#pragma once
// The mistake counter of an evaluated scene. The scenario side reports every
// step done correctly (MistakeWasntMissed); a report or a finished minigame
// part turns the counter's state into one mistake record (AddToPlatoformClass),
// appended to the list that the minigame sequence owns and the report carries.
#include <string>

#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "minigames/Mistake.hpp"

namespace rehabvr::minigames {

class MinigameManager;

class MistakesManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "MistakesManager";
  static void bind(host::Binder<MistakesManager>& b);

  // Authored.
  host::Ref<MinigameManager> minigameMan;  // its sequence's list receives the records
  host::List<Mistake> mistakes;            // the watched mistakes, in report order
  std::string sceneName;                   // copied into every record

  // "mistake": the names of the watched mistakes.
  void defined_names(host::DefinedNames& n) const {
    n.kind("mistake");
    for (const Mistake& m : mistakes) n.add("mistake", m.mistakeName);
  }

  // Lowers the countdown of every watched mistake named `name`. Never fails.
  void MistakeWasntMissed(const std::string& name);
  // Appends one record of the current state, marked `onTime`, to the
  // sequence's list. Throws a scene-authoring error (appending nothing) when
  // minigameMan or its sequence is missing.
  void AddToPlatoformClass(std::string onTime);
};

}  // namespace rehabvr::minigames
