#pragma once
// Checks of a component's authored data after a scene is loaded: required references
// set, indices in range, lists not empty, a child it needs present. A component class
// opts in with a member
//
//   void check(host::ConfigCheck& c) const {
//     c.require(GM, "GM");
//     c.not_empty(mainKroky, "mainKroky");
//   }
//
// and the registry calls it for every component of a loaded scene (`rehabvr check`
// reports the findings; `rehabvr run` prints them once at start). An error is something
// that fails at run time for certain (a missing required reference); a warning is
// something that probably is a mistake.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/ref.hpp"

namespace rehabvr::host {

class World;
class Registry;
class SceneNode;

struct ConfigFinding {
  bool error = false;
  std::string component;  // "Node/Path (Type)"
  std::string field;      // field path, "" for the component as a whole
  std::string text;
  // "Node/Path (Type).field: text"
  std::string line() const;
};

class ConfigCheck {
 public:
  void error(std::string_view field, std::string text) { add(true, field, std::move(text)); }
  void warning(std::string_view field, std::string text) { add(false, field, std::move(text)); }

  // A reference the component cannot work without.
  template <class T>
  void require(const Ref<T>& ref, std::string_view field) {
    if (!ref) error(field, "required reference is not set");
  }
  // A list the component needs at least one entry of.
  template <class L>
  void not_empty(const L& list, std::string_view field) {
    if (list.empty()) warning(field, "the list is empty");
  }
  // Every entry of a list of references set.
  template <class L>
  void require_each(const L& list, std::string_view field) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!list[i]) error(std::string(field) + "[" + std::to_string(i) + "]", "required reference is not set");
  }
  // An index into a list of `size` entries.
  void index(long long value, std::size_t size, std::string_view field);
  // A direct child of the node by name.
  void child(const SceneNode& node, std::string_view name, std::string_view field);

  // Set by check_configuration for each component in turn.
  void set_component(std::string description) { component_ = std::move(description); }
  // The world checked, for checks against the rest of the scene (what objects could
  // reach a zone); null when a component is checked alone.
  void set_world(const World* world) { world_ = world; }
  const World* world() const { return world_; }
  const std::vector<ConfigFinding>& findings() const { return findings_; }

 private:
  void add(bool is_error, std::string_view field, std::string text);
  std::string component_;
  const World* world_ = nullptr;
  std::vector<ConfigFinding> findings_;
};

// Runs the check of every component in the world (active or not), in scene order, and
// warns about a trigger volume (TypeInfo::trigger_volume) whose node has no trigger
// collider.
std::vector<ConfigFinding> check_configuration(const World& world, const Registry& registry);

}  // namespace rehabvr::host
