// The nodes of scene files: a node's transform, components and fields (read_node),
// the plan of a scene (parsed and listed on any thread) and its build in slices.
#include <algorithm>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "host/config_check.hpp"
#include "host/defined_names.hpp"
#include "host/json_input.hpp"
#include "host/scene_file.hpp"
#include "host/scene_file_internal.hpp"
#include "host/scene_node.hpp"

namespace fs = std::filesystem;

namespace rehabvr::host {

using scene_loading::read_file;

namespace {

void read_transform(const nlohmann::json& n, SceneNode& node, LoadContext& ctx) {
  if (n.contains("position")) {
    LoadContext::Scope s(ctx, ".position");
    Vec3 p = node.local_position();
    Codec<Vec3>::read(n["position"], p, ctx);
    node.set_local_position(p);
  }
  if (n.contains("rotation")) {
    LoadContext::Scope s(ctx, ".rotation");
    Quat q = node.local_rotation();
    Codec<Quat>::read(n["rotation"], q, ctx);
    node.set_local_rotation(q);
  }
  if (n.contains("scale")) {
    LoadContext::Scope s(ctx, ".scale");
    Vec3 sc = node.local_scale();
    Codec<Vec3>::read(n["scale"], sc, ctx);
    node.set_local_scale(sc);
  }
}

void read_component(const nlohmann::json& c, SceneNode& node, LoadContext& ctx) {
  if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
    return ctx.error("a component must be an object with \"type\": a component type name");
  const std::string type = c["type"].get<std::string>();
  LoadContext::Scope s(ctx, type);
  const TypeInfo* info = ctx.registry.find(type);
  if (!info || info->kind != TypeInfo::Kind::Component)
    return ctx.error(fmt::format("unknown component type \"{}\"", type));
  auto comp = info->create_component();
  Component& ref = node.add_component(comp, info->name, info->phases);
  struct Reading {
    LoadContext& ctx;
    Component* outer;
    Reading(LoadContext& c, Component* now) : ctx(c), outer(c.component) { ctx.component = now; }
    ~Reading() { ctx.component = outer; }
  } reading(ctx, &ref);
  for (const auto& f : info->fields)
    if (f.label) f.label(static_cast<Component*>(&ref), f.name.c_str());
  for (auto it = c.begin(); it != c.end(); ++it) {
    const std::string& key = it.key();
    if (key == "type") continue;
    if (key == "enabled") {
      LoadContext::Scope f(ctx, ".enabled");
      bool on = true;
      Codec<bool>::read(it.value(), on, ctx);
      ref.set_enabled(on);
      continue;
    }
    LoadContext::Scope f(ctx, "." + key);
    const FieldInfo* field = info->find_field(key);
    if (!field) {
      std::string known;
      for (const auto& k : info->fields) known += (known.empty() ? "" : ", ") + k.name;
      ctx.error(fmt::format("unknown field \"{}\" of {} (known: {})", key, type,
                            known.empty() ? "enabled" : known + ", enabled"));
      continue;
    }
    field->read(static_cast<Component*>(&ref), it.value(), ctx);
  }
}

// One node of the file: the node itself, its transform and components; its children
// are items of their own (ScenePlan lists them right after it, depth first).
SceneNode* read_node(const nlohmann::json& n, SceneNode* parent, LoadContext& ctx, bool& active) {
  const std::string name = n["name"].get<std::string>();
  SceneNode* made = parent;
  if (!parent) {
    ctx.roots.push_back(ctx.world.create_detached_root(name));
    made = ctx.roots.back().get();
  } else {
    made = &ctx.world.create_node(name, parent);
  }
  SceneNode& node = *made;
  LoadContext::Scope s(ctx, node.path());
  active = true;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name" || key == "position" || key == "rotation" || key == "scale" || key == "components" ||
        key == "children")
      continue;
    LoadContext::Scope f(ctx, "." + key);
    if (key == "tag") {
      std::string tag = node.tag();
      Codec<std::string>::read(it.value(), tag, ctx);
      node.set_tag(tag);
    } else if (key == "active") {
      Codec<bool>::read(it.value(), active, ctx);
    } else if (key == "keepAcrossScenes") {
      bool keep = false;
      Codec<bool>::read(it.value(), keep, ctx);
      if (keep) {
        if (parent)
          ctx.error("only a root node can be kept across scene changes");
        else
          node.keep_across_scene_change();
      }
    } else {
      ctx.error(
          fmt::format("unknown key \"{}\" of a node (known: name, tag, active, position, rotation, scale, "
                      "keepAcrossScenes, components, children)",
                      key));
    }
  }
  // Nodes are built off the world and enter it with their authored flags once every
  // reference is resolved, so that no component is created ("awake") before the whole
  // scene exists.
  node.set_active(false);
  read_transform(n, node, ctx);
  if (n.contains("components")) {
    const auto& comps = n["components"];
    if (!comps.is_array()) {
      LoadContext::Scope f(ctx, ".components");
      ctx.error("\"components\" must be an array");
    } else {
      for (const auto& c : comps) read_component(c, node, ctx);
    }
  }
  if (n.contains("children") && !n["children"].is_array()) {
    LoadContext::Scope f(ctx, ".children");
    ctx.error("\"children\" must be an array");
  }
  return &node;
}

bool is_node_entry(const nlohmann::json& n) { return n.is_object() && n.contains("name") && n["name"].is_string(); }

// The units of making a node (itself, each component, each authored field of one: the
// fields are most of the time, a hook or reference more than a number) and of
// switching it on (itself and each component).
ScenePlan::Item plan_item(const nlohmann::json& n, int parent, int index) {
  ScenePlan::Item item{&n, parent, index, 1, 1};
  const auto it = n.find("components");
  if (it != n.end() && it->is_array())
    for (const auto& c : *it) {
      item.work += 1 + (c.is_object() ? c.size() - (c.contains("type") ? 1 : 0) : 0);
      item.switch_on += 1;
    }
  return item;
}

// Lists a node and, depth first, its children; returns the work of the branch.
std::size_t plan_branch(const nlohmann::json& n, int parent, int index, ScenePlan& plan) {
  const int self = static_cast<int>(plan.items.size());
  plan.items.push_back(plan_item(n, parent, index));
  std::size_t work = plan.items.back().work + plan.items.back().switch_on;
  const auto ch = n.find("children");
  if (ch != n.end() && ch->is_array())
    for (std::size_t i = 0; i < ch->size(); ++i) {
      const auto& c = (*ch)[i];
      if (is_node_entry(c))
        work += plan_branch(c, self, static_cast<int>(i), plan);
      else
        plan.items.push_back({nullptr, self, static_cast<int>(i), 0, 0});
    }
  return work;
}

}  // namespace

// ---------------------------------------------------------------- plans and builds

std::shared_ptr<ScenePlan> ScenePlan::from_text(const std::string& text, std::string label) {
  auto plan = std::make_shared<ScenePlan>();
  plan->label = std::move(label);
  try {
    plan->doc = parse_json(text);
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors carry their position; a number out of range (1e400) only its text.
    plan->errors.push_back(fmt::format("{}: not valid JSON: {}", plan->label, e.what()));
    return plan;
  }
  const auto& doc = plan->doc;
  if (!doc.is_object() || !doc.contains("nodes") || !doc["nodes"].is_array()) {
    plan->errors.push_back(
        fmt::format("{}: a scene file must be an object with \"nodes\": an array of nodes", plan->label));
    return plan;
  }
  plan->valid = true;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "nodes" && it.key() != "description")
      plan->errors.push_back(escape_control(
          fmt::format("{}: unknown key \"{}\" of a scene (known: nodes, description)", plan->label, it.key())));
  const auto& nodes = doc["nodes"];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!is_node_entry(nodes[i])) {
      plan->items.push_back({nullptr, -1, static_cast<int>(i), 0, 0});
      continue;
    }
    plan->work += plan_branch(nodes[i], -1, static_cast<int>(i), *plan);
  }
  return plan;
}

std::shared_ptr<ScenePlan> ScenePlan::from_file(const std::string& path, const std::string& scene_name,
                                                const std::string& directory) {
  if (!fs::is_regular_file(path)) {
    auto plan = std::make_shared<ScenePlan>();
    plan->label = path;
    plan->errors.push_back(fmt::format("{}: no such scene file (scene \"{}\" in {})", path, scene_name, directory));
    return plan;
  }
  std::string text;
  try {
    text = read_file(path);
  } catch (const std::exception& e) {
    auto plan = std::make_shared<ScenePlan>();
    plan->label = path;
    plan->errors.push_back(e.what());
    return plan;
  }
  return from_text(text, path);
}

SceneBuild::SceneBuild(World& world, const Registry& registry, std::string directory,
                       std::shared_ptr<const ScenePlan> plan)
    : plan_(std::move(plan)), ctx_(std::make_unique<LoadContext>(world, registry, plan_->label, std::move(directory))) {
  ctx_->errors = plan_->errors;
  if (!plan_->valid) phase_ = Phase::Built;
  nodes_.resize(plan_->items.size());
  active_.resize(plan_->items.size(), 0);
}

SceneBuild::~SceneBuild() = default;

const std::vector<std::string>& SceneBuild::errors() const { return ctx_->errors; }

std::vector<std::string> SceneBuild::warnings() const {
  std::vector<std::string> out;
  for (auto& w : hook_cycles(ctx_->hooks, ctx_->registry))
    out.push_back(escape_control(fmt::format("{}: {}", plan_->label, w)));
  // Constant arguments that name a step, a gate, ... the scene does not define.
  std::vector<NamedHook> named;
  for (const auto& h : ctx_->hooks) named.push_back({h.owner, h.hook});
  for (const auto& f : check_hook_names(ctx_->world, ctx_->registry, named))
    out.push_back(escape_control(fmt::format("{}: {}", plan_->label, f.line())));
  return out;
}

float SceneBuild::progress() const {
  if (phase_ == Phase::Done) return 1.0f;
  if (phase_ == Phase::Built) return 0.99f;
  const double total = static_cast<double>(plan_->work) + static_cast<double>(fixups_done_ + ctx_->fixups.size()) + 1.0;
  return static_cast<float>(std::min(0.99, static_cast<double>(done_work_) / total));
}

bool SceneBuild::advance(std::size_t budget) {
  LoadContext& ctx = *ctx_;
  std::size_t used = 0;
  while (phase_ != Phase::Built && phase_ != Phase::Done && (used < budget || used == 0)) {
    if (phase_ == Phase::Create) {
      if (next_ >= plan_->items.size()) {
        phase_ = Phase::Resolve;
        next_ = 0;
        continue;
      }
      const ScenePlan::Item& item = plan_->items[next_];
      SceneNode* parent = nullptr;
      if (item.parent >= 0) {
        parent = nodes_[static_cast<std::size_t>(item.parent)].get();
        if (!parent) {
          // Under an entry that is not a node.
          ++next_;
          ++used;
          continue;
        }
      }
      ctx.where.clear();
      if (!item.node) {
        if (parent) {
          LoadContext::Scope a(ctx, parent->path());
          LoadContext::Scope b(ctx, fmt::format(".children[{}]", item.index));
          ctx.error("a node must be an object with \"name\": a text");
        } else {
          LoadContext::Scope a(ctx, fmt::format("nodes[{}]", item.index));
          ctx.error("a node must be an object with \"name\": a text");
        }
        ++next_;
        ++used;
        continue;
      }
      bool active = true;
      SceneNode* made = read_node(*item.node, parent, ctx, active);
      nodes_[next_] = made->shared_from_this();
      active_[next_] = active;
      ctx.where.clear();
      ++next_;
      used += item.work;
      done_work_ += item.work;
    } else {
      // First in, first out: a fixup can add fixups (an asset file read for a hook
      // argument has references of its own), and those run too.
      if (ctx.fixups.empty()) {
        phase_ = Phase::Built;
        break;
      }
      auto fix = std::move(ctx.fixups.front());
      ctx.fixups.pop_front();
      ++fixups_done_;
      fix();
      ++used;
      ++done_work_;
    }
  }
  return phase_ == Phase::Built || phase_ == Phase::Done;
}

std::size_t SceneBuild::entry_units() const {
  std::size_t units = 0;
  for (const auto& item : plan_->items) units += item.switch_on;
  return units;
}

void SceneBuild::enter() {
  if (phase_ == Phase::Done) return;
  while (!advance(std::numeric_limits<std::size_t>::max())) {
  }
  std::vector<World::EnteringNode> entering;
  entering.reserve(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i]) entering.push_back({std::move(nodes_[i]), active_[i] != 0});
  // From here on the world holds the nodes; the build keeps nothing of them.
  nodes_.clear();
  ctx_->roots.clear();
  phase_ = Phase::Done;
  ctx_->world.enter_scene(entering);
}

void SceneBuild::drop() {
  // Nothing of an unentered scene was told anything; it is freed here, on the main thread.
  nodes_.clear();
  ctx_->roots.clear();
  ctx_->fixups.clear();
  ctx_->hooks.clear();
  if (phase_ != Phase::Done) phase_ = Phase::Done;
}
}  // namespace rehabvr::host
