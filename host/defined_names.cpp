/*
 * Checks the constant arguments of hook callbacks against the names a scene defines, and words a
 * suggestion for near misses. check_hook_names first walks the world through collect, filling one
 * table of names by kind, and only then looks at the hooks, so a hook may name something that
 * stands later in the scene. A callback's target is asked for its own names first; the scene's
 * table is the fallback.
 */
#include "host/defined_names.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "host/component.hpp"
#include "host/config_check.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

const std::vector<std::string>* DefinedNames::find(std::string_view kind) const {
  auto it = names_.find(kind);
  return it == names_.end() ? nullptr : &it->second;
}

// Names already present are dropped and the order of first arrival is kept, so [a, b] merged with
// [b, c] gives [a, b, c] and c has index 2. A kind without names still gets its entry.
void DefinedNames::merge(const DefinedNames& other) {
  for (const auto& [kind, names] : other.names_) {
    auto& mine = names_[kind];
    for (const auto& n : names)
      if (std::find(mine.begin(), mine.end(), n) == mine.end()) mine.push_back(n);
  }
}

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char can hold for
// bytes above 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edit distance, case-insensitive, with a change of case alone costing nothing.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    // prev[j] is the cost of turning the first i - 1 characters of a into the first j of b; the
    // three choices are delete, insert and replace.
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The swap left the last finished row in prev; with an empty a it is still the starting row, so
  // the result is b.size().
  return prev[b.size()];
}

}  // namespace

std::optional<std::string> nearest_name(std::string_view name, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const auto& n : names) {
    if (n == name) continue;
    const std::size_t d = distance(name, n);
    // Longer names tolerate more edits: 4 characters allow 1, 10 allow 3.
    const std::size_t allowed = std::max<std::size_t>(1, std::max(name.size(), n.size()) / 3);
    if (d > allowed) continue;
    // On a tie the earlier name stays.
    if (!best || d < best_distance) {
      best = n;
      best_distance = d;
    }
  }
  return best;
}

std::string did_you_mean(std::string_view name, const std::vector<std::string>& names) {
  const auto n = nearest_name(name, names);
  return n ? fmt::format("; did you mean \"{}\"?", *n) : std::string();
}

namespace {

void collect(const SceneNode& node, const Registry& registry, DefinedNames& scene) {
  scene.add("node", node.name());
  if (!node.tag().empty()) scene.add("tag", node.tag());
  for (const auto& c : node.components()) {
    if (!c || c->destroyed()) continue;
    const TypeInfo* t = registry.type_of(*c);
    if (!t || !t->defines) continue;
    DefinedNames own;
    t->defines(*c, own);
    scene.merge(own);
  }
  for (const auto& ch : node.children())
    if (ch) collect(*ch, registry, scene);
}

std::string plural(std::string_view kind) {
  const bool sibilant = kind.ends_with('s') || kind.ends_with('x') || kind.ends_with("sh") || kind.ends_with("ch");
  return std::string(kind) + (sibilant ? "es" : "s");
}

}  // namespace

std::vector<ConfigFinding> check_hook_names(const World& world, const Registry& registry,
                                            const std::vector<NamedHook>& hooks) {
  std::vector<ConfigFinding> out;
  DefinedNames scene;
  // Declared up front so that a scene without a single tag still has the kind, and a callback
  // naming a tag is reported instead of skipped.
  scene.kind("node");
  scene.kind("tag");
  for (const auto& root : world.roots())
    if (root && !root->destroyed()) collect(*root, registry, scene);
  for (const auto& site : hooks) {
    if (!site.owner || !site.hook) continue;
    const auto& callbacks = site.hook->callbacks();
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
      const auto& cb = callbacks[i];
      const auto target = cb.target_component.lock();
      if (!target) continue;
      const OperationInfo* op = registry.find_operation(*target, cb.operation);
      if (!op || op->names.empty()) continue;
      // The target's own names of the kind, else the scene's.
      DefinedNames own;
      const TypeInfo* t = registry.type_of(*target);
      if (t && t->defines) t->defines(*target, own);
      const std::vector<std::string>* names = own.find(op->names);
      const std::string where = names ? target->describe() : std::string("the scene");
      if (!names) names = scene.find(op->names);
      if (!names) continue;  // nothing in the scene says what the names are
      const std::string field = fmt::format("{}[{}]", site.hook->site().field, i);
      std::string text;
      if (const auto* s = std::get_if<std::string>(&cb.arg)) {
        // This comparison is case-sensitive, unlike the suggestion: "gate1" where only "Gate1"
        // exists is reported, and "Gate1" is suggested at distance 0.
        if (std::find(names->begin(), names->end(), *s) != names->end()) continue;
        text = fmt::format("{}(\"{}\"): {} has no {} \"{}\"{}", cb.operation, *s, where, op->names, *s,
                           did_you_mean(*s, *names));
      } else if (const auto* d = std::get_if<double>(&cb.arg)) {
        // With 3 gates, 2 passes and 3 is reported with "gates 0 to 2".
        if (*d >= 0 && *d < static_cast<double>(names->size())) continue;
        const std::string have = names->empty()       ? fmt::format("it has no {}", plural(op->names))
                                 : names->size() == 1 ? fmt::format("{} 0 only", op->names)
                                                      : fmt::format("{} 0 to {}", plural(op->names), names->size() - 1);
        text = fmt::format("{}({}): {} has no {} {} ({})", cb.operation, *d, where, op->names, *d, have);
      } else {
        continue;
      }
      out.push_back(ConfigFinding{false, site.owner->describe(), field, std::move(text)});
    }
  }
  return out;
}

}  // namespace rehabvr::host
