#pragma once
// Names a scene defines for the constant arguments of hook callbacks to name: the
// runner's step names, a gated-step manager's gates, a runner's teleport stations, ...
// A component class that defines such names lists them in a member
//
//   void defined_names(host::DefinedNames& n) const {
//     n.kind("gate");                        // defines gates, perhaps none
//     for (const auto& g : steps) n.add("gate", g.name);
//   }
//
// and an operation whose argument names one declares the kind beside its description
// (`r.describe_op(type, "EnableStep", "...").names = "gate";`). `rehabvr check` then
// checks every constant argument of that operation: a text against the names of the
// kind, a whole number as an index into them (in the order added), against the
// call's target when it defines the kind, else against every component of the scene
// that does. The host itself defines "node" (every node's name) and "tag" (every
// node's tag).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabvr::host {

class World;
class Registry;
struct ConfigFinding;
class Component;
class EventHook;

class DefinedNames {
 public:
  // Declares that the kind is defined here (also with no names).
  void kind(std::string_view kind) { names_.try_emplace(std::string(kind)); }
  void add(std::string_view kind, std::string name) { names_[std::string(kind)].push_back(std::move(name)); }
  // Null when the kind is not defined here.
  const std::vector<std::string>* find(std::string_view kind) const;
  void merge(const DefinedNames& other);

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> names_;
};

// The defined name nearest to `name` (case-insensitive edit distance, at most a third
// of the longer name's length and at least 1 edit away from nothing), if any.
std::optional<std::string> nearest_name(std::string_view name, const std::vector<std::string>& names);
// "; did you mean \"X\"?" with the nearest name, or "".
std::string did_you_mean(std::string_view name, const std::vector<std::string>& names);

// A hook of a loaded scene's component (as the loader lists them).
struct NamedHook {
  const Component* owner;
  const EventHook* hook;
};

// Every constant argument of the hooks' callbacks whose operation declares what it
// names, checked against what the world's components define: one warning finding
// per argument that names nothing defined ("Node/Path (Type)", field "hook[i]").
std::vector<ConfigFinding> check_hook_names(const World& world, const Registry& registry,
                                            const std::vector<NamedHook>& hooks);

}  // namespace rehabvr::host
