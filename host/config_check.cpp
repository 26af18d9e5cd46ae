#include "host/config_check.hpp"

#include <fmt/format.h>

#include "host/component.hpp"
#include "host/physics/collider.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

namespace {
constexpr const char* kNotSet = "required reference is not set";
}  // namespace

std::string ConfigFinding::line() const {
  if (field.empty()) return fmt::format("{}: {}", component, text);
  return fmt::format("{}.{}: {}", component, field, text);
}

void ConfigCheck::add(bool is_error, std::string_view field, std::string text) {
  for (const auto& f : findings_)  // a field both described as required and checked by its type
    if (f.error == is_error && f.component == component_ && f.field == field && f.text == text) return;
  findings_.push_back(ConfigFinding{is_error, component_, std::string(field), std::move(text)});
}

void ConfigCheck::index(long long value, std::size_t size, std::string_view field) {
  if (value < 0 || static_cast<std::size_t>(value) >= size)
    error(field, fmt::format("index {} is out of range (the list has {} entries)", value, size));
}

void ConfigCheck::child(const SceneNode& node, std::string_view name, std::string_view field) {
  for (const auto& c : node.children())
    if (c->name() == name) return;
  error(field, fmt::format("the node {} has no child named \"{}\"", node.path(), name));
}

namespace {
// The fields of `type` (in obj) that are described as required, and so on into the
// records the fields hold; `prefix` is the field path of obj ("", "points[2].").
void check_required(const TypeInfo& type, void* obj, const std::string& prefix, const Registry& registry,
                    ConfigCheck& out) {
  for (const auto& f : type.fields) {
    if (f.required && f.is_set && !f.is_set(obj)) out.error(prefix + f.name, kNotSet);
    if (!f.each_record || !f.record_type) continue;
    const TypeInfo* record = registry.find(*f.record_type);
    if (!record) continue;
    f.each_record(obj, [&](void* r, const std::string& path) {
      check_required(*record, r, prefix + f.name + path + ".", registry, out);
    });
  }
}

// A volume hears entries through a trigger collider of its own node; a collider that
// is not a trigger hears only the objects that are triggers themselves.
void check_trigger_volume(const SceneNode& node, ConfigCheck& out) {
  const auto colliders = node.get_components<Collider>();
  if (colliders.empty()) {
    out.warning("", "the node has no Collider, so the volume hears no entries (add one with \"isTrigger\": true)");
    return;
  }
  for (const Collider* c : colliders)
    if (c->isTrigger) return;
  out.warning("",
              "the node's Collider is not a trigger (isTrigger is false), so the volume hears only objects that "
              "are triggers themselves (set \"isTrigger\": true)");
}

void check_node(const SceneNode& node, const Registry& registry, ConfigCheck& out) {
  for (const auto& c : node.components()) {
    if (!c || c->destroyed()) continue;
    const TypeInfo* t = registry.type_of(*c);
    if (!t) continue;
    out.set_component(c->describe());
    // Fields the registry's descriptions mark required, then the type's own check.
    check_required(*t, const_cast<Component*>(c.get()), "", registry, out);
    if (t->trigger_volume) check_trigger_volume(node, out);
    if (!t->check) continue;
    try {
      t->check(*c, out);
    } catch (const std::exception& e) {
      out.error("", fmt::format("the check failed: {}", e.what()));
    }
  }
  for (const auto& ch : node.children())
    if (ch) check_node(*ch, registry, out);
}
}  // namespace

std::vector<ConfigFinding> check_configuration(const World& world, const Registry& registry) {
  ConfigCheck out;
  out.set_world(&world);
  for (const auto& root : world.roots())
    if (root && !root->destroyed()) check_node(*root, registry, out);
  return out.findings();
}

}  // namespace rehabvr::host
