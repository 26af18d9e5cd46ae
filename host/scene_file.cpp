#include "host/scene_file.hpp"

#include "host/json_input.hpp"

#include "host/log.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "host/scene_node.hpp"

namespace fs = std::filesystem;

namespace rehabvr::host {

// ---------------------------------------------------------------- LoadContext

std::string json_type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::string: return "a text";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a value";
  }
}

std::string LoadContext::location() const {
  std::string out;
  for (const auto& part : where) {
    if (!out.empty() && !part.empty() && part[0] != '[' && part[0] != '.') out += ": ";
    out += part;
  }
  return out;
}

void LoadContext::error(const std::string& message) { error_at(location(), message); }

void LoadContext::error_at(const std::string& loc, const std::string& message) {
  // Keys and values quoted from the file may hold control characters: one error, one line.
  errors.push_back(escape_control(loc.empty() ? fmt::format("{}: {}", file, message)
                                              : fmt::format("{}: {}: {}", file, loc, message)));
}

SceneNode* LoadContext::resolve_node(std::string_view path) const { return world.find_path(path); }

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open {}", p.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::shared_ptr<Asset> read_data_asset(const nlohmann::json& doc, const std::string& expected_type, LoadContext& ctx) {
  std::string type = expected_type;
  if (doc.contains("type")) {
    if (!doc["type"].is_string()) {
      ctx.error("\"type\" must be a text");
      return nullptr;
    }
    type = doc["type"].get<std::string>();
  }
  const TypeInfo* info = ctx.registry.find(type);
  if (!info || info->kind != TypeInfo::Kind::Asset) {
    ctx.error(fmt::format("unknown asset type \"{}\"", type));
    return nullptr;
  }
  auto asset = info->create_asset();
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key() == "type" || it.key() == "name") continue;
    const FieldInfo* f = info->find_field(it.key());
    LoadContext::Scope s(ctx, "." + it.key());
    if (!f) {
      ctx.error(fmt::format("unknown field \"{}\" of {}", it.key(), type));
      continue;
    }
    f->read(asset.get(), it.value(), ctx);
  }
  if (doc.contains("name") && doc["name"].is_string()) asset->set_asset_name(doc["name"].get<std::string>());
  return asset;
}

}  // namespace

std::shared_ptr<Asset> LoadContext::load_asset(const nlohmann::json& value, const std::string& type_name,
                                               const std::type_info& type) {
  if (value.is_object()) {  // declared inline
    if (type == typeid(AudioClip) || (value.contains("type") && value["type"] == "AudioClip")) {
      if (!value.contains("length") || !value["length"].is_number() || value["length"].get<double>() < 0) {
        error("an inline clip needs \"length\": a number of seconds >= 0");
        return nullptr;
      }
      for (auto it = value.begin(); it != value.end(); ++it)
        if (it.key() != "length" && it.key() != "name" && it.key() != "type")
          error(fmt::format("unknown field \"{}\" of an inline clip (known: name, length)", it.key()));
      std::string name = value.contains("name") && value["name"].is_string() ? value["name"].get<std::string>() : "clip";
      return std::make_shared<AudioClip>(name, value["length"].get<double>());
    }
    return read_data_asset(value, type_name, *this);
  }
  if (!value.is_string()) {
    error(fmt::format("expected an asset path or an inline {}, found {}", type_name, json_type_name(value)));
    return nullptr;
  }
  const fs::path path = fs::path(scene_dir) / value.get<std::string>();
  std::error_code ec;
  std::string key = fs::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path.lexically_normal().string();  // never one key for every failing path
  if (auto cached = world.assets().find(key)) return cached;
  if (!fs::is_regular_file(path)) {
    error(fmt::format("the asset file {} does not exist", path.string()));
    return nullptr;
  }
  std::shared_ptr<Asset> asset;
  const std::string ext = path.extension().string();
  std::string lower_ext = ext;
  std::transform(lower_ext.begin(), lower_ext.end(), lower_ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  try {
    if (ext == ".wav" || ext == ".ogg" || ext == ".flac" || ext == ".aiff") {
      asset = AudioClip::from_file(path.string());
      asset->set_asset_name(path.stem().string());  // a clip is named by its file name
    } else if (ext == ".json") {
      nlohmann::json doc;
      try {
        doc = parse_json(read_file(path));
      } catch (const nlohmann::json::exception& e) {
        // Syntax errors carry their position; a number out of range only its text.
        error(fmt::format("{} is not valid JSON: {}", path.string(), e.what()));
        return nullptr;
      }
      if (!doc.is_object()) {
        error(fmt::format("{} must hold a JSON object", path.string()));
        return nullptr;
      }
      if (type == typeid(AudioClip)) {
        asset = load_asset(doc, type_name, type);
      } else {
        LoadContext::Scope s(*this, "(" + path.filename().string() + ")");
        asset = read_data_asset(doc, type_name, *this);
      }
    } else if (const auto* reader = registry.asset_file_reader(lower_ext)) {
      asset = (*reader)(path.string());
    } else {
      error(fmt::format("cannot load {}: unknown asset file type \"{}\"", path.string(), ext));
      return nullptr;
    }
  } catch (const std::exception& e) {
    error(e.what());
    return nullptr;
  }
  if (!asset) return nullptr;
  if (asset->asset_name().empty()) asset->set_asset_name(path.stem().string());
  world.assets().put(key, asset);
  return asset;
}

// ---------------------------------------------------------------- references

// The shapes themselves are shared definitions of the schema (Registry::schema).
nlohmann::json reference_schema(const std::string& what) {
  return {{"$ref", what == "node" ? "#/definitions/nodeReference" : "#/definitions/componentReference"}};
}

namespace {
bool parse_ref(const nlohmann::json& v, LoadContext& ctx, std::string& path, std::string& component) {
  if (v.is_string()) {
    path = v.get<std::string>();
    return true;
  }
  if (v.is_object() && v.contains("node") && v["node"].is_string()) {
    path = v["node"].get<std::string>();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "node") continue;
      if (it.key() == "component" && it.value().is_string()) {
        component = it.value().get<std::string>();
        continue;
      }
      ctx.error(fmt::format("unknown key \"{}\" in a reference (known: node, component)", it.key()));
      return false;
    }
    return true;
  }
  ctx.error(fmt::format("expected a node path or {{\"node\": path}}, found {}", json_type_name(v)));
  return false;
}
}  // namespace

void Codec<Ref<SceneNode>>::read(const nlohmann::json& v, Ref<SceneNode>& out, LoadContext& ctx) {
  Ref<SceneNode>* target = &out;
  read_node_ref(v, ctx, [target](SceneNode* n) { *target = Ref<SceneNode>(n); });
}

void read_node_ref(const nlohmann::json& v, LoadContext& ctx, std::function<void(SceneNode*)> set) {
  if (v.is_null()) return set(nullptr);
  std::string path, component;
  if (!parse_ref(v, ctx, path, component)) return;
  const std::string loc = ctx.location();
  ctx.fixups.push_back([&ctx, path, loc, set = std::move(set)] {
    SceneNode* n = ctx.resolve_node(path);
    if (!n) return ctx.error_at(loc, fmt::format("no node at the path \"{}\"", path));
    set(n);
  });
}

void read_component_ref(const nlohmann::json& v, LoadContext& ctx, const std::type_info& type,
                        std::function<bool(Component&)> accepts, std::function<void(Component*)> set) {
  if (v.is_null()) return set(nullptr);
  std::string path, component;
  if (!parse_ref(v, ctx, path, component)) return;
  const std::string loc = ctx.location();
  const std::string want = demangled_name(type);
  ctx.fixups.push_back([&ctx, path, component, loc, want, accepts = std::move(accepts), set = std::move(set)] {
    SceneNode* n = ctx.resolve_node(path);
    if (!n) return ctx.error_at(loc, fmt::format("no node at the path \"{}\"", path));
    for (const auto& c : n->components()) {
      if (!component.empty() && c->type_name() != component) continue;
      if (accepts(*c)) return set(c.get());
    }
    ctx.error_at(loc, component.empty()
                          ? fmt::format("the node \"{}\" has no {} component", path, want)
                          : fmt::format("the node \"{}\" has no {} component that is a {}", path, component, want));
  });
}

// ---------------------------------------------------------------- hooks

nlohmann::json hook_schema() { return {{"$ref", "#/definitions/hook"}}; }

namespace {

std::string arg_text(const nlohmann::json& arg) { return arg.is_null() ? "" : json_excerpt(arg); }

bool arg_matches(ArgKind kind, const nlohmann::json& arg) {
  switch (kind) {
    case ArgKind::None: return arg.is_null();
    case ArgKind::Bool: return arg.is_boolean();
    case ArgKind::Int: return arg.is_number() && std::trunc(arg.get<double>()) == arg.get<double>();
    case ArgKind::Float: return arg.is_number();
    case ArgKind::String: return arg.is_string();
    case ArgKind::Node: return arg.is_object() && arg.contains("node");
    case ArgKind::Component: return arg.is_object() && arg.contains("node");
    case ArgKind::Asset: return arg.is_object() && arg.contains("asset");
  }
  return false;
}

}  // namespace

void read_hook(const nlohmann::json& v, EventHook& hook, LoadContext& ctx) {
  hook.clear();
  hook.set_name(ctx.location(), &ctx.world);
  // A hook of a component: node path, component type, then the field path.
  if (ctx.where.size() >= 3 && !ctx.where[2].empty() && ctx.where[2][0] == '.') {
    EventHook::Site site{ctx.where[0], ctx.where[1], {}};
    for (std::size_t i = 2; i < ctx.where.size(); ++i) site.field += ctx.where[i];
    site.field.erase(0, 1);
    hook.set_site(std::move(site));
    if (ctx.component) ctx.hooks.push_back({ctx.component, &hook});
  }
  if (v.is_null()) return;
  if (!v.is_array()) return ctx.error(fmt::format("expected an array of callbacks, found {}", json_type_name(v)));
  for (std::size_t i = 0; i < v.size(); ++i) {
    LoadContext::Scope s(ctx, fmt::format("[{}]", i));
    const auto& cb = v[i];
    if (!cb.is_object()) {
      ctx.error(fmt::format("a callback must be an object, found {}", json_type_name(cb)));
      continue;
    }
    bool ok = true;
    for (auto it = cb.begin(); it != cb.end(); ++it)
      if (it.key() != "target" && it.key() != "component" && it.key() != "operation" && it.key() != "arg") {
        ctx.error(fmt::format("unknown key \"{}\" in a callback (known: target, component, operation, arg)", it.key()));
        ok = false;
      }
    if (!cb.contains("target") || !cb["target"].is_string()) {
      ctx.error("a callback needs \"target\": a node path");
      ok = false;
    }
    if (!cb.contains("operation") || !cb["operation"].is_string()) {
      ctx.error("a callback needs \"operation\": an operation name");
      ok = false;
    }
    if (cb.contains("component") && !cb["component"].is_string()) {
      ctx.error("\"component\" of a callback must be a text");
      ok = false;
    }
    if (!ok) continue;
    const std::string target = cb["target"].get<std::string>();
    const std::string component = cb.contains("component") ? cb["component"].get<std::string>() : "";
    const std::string operation = cb["operation"].get<std::string>();
    const nlohmann::json arg = cb.contains("arg") ? cb["arg"] : nlohmann::json();
    if (!component.empty()) {
      const TypeInfo* t = ctx.registry.find(component);
      if (!t || t->kind != TypeInfo::Kind::Component) {
        ctx.error(fmt::format("unknown component type \"{}\"", component));
        continue;
      }
    }
    // Resolved once the targets exist. Fixups run in authored order, so appending
    // keeps the hook's order; a callback that fails to resolve is left out.
    const std::string loc = ctx.location();
    EventHook* hp = &hook;
    ctx.fixups.push_back([&ctx, hp, target, component, operation, arg, loc] {
      SceneNode* node = ctx.resolve_node(target);
      if (!node) return ctx.error_at(loc, fmt::format("the callback's target \"{}\" does not exist", target));
      EventHook::Callback out;
      out.world = &ctx.world;
      out.target_path = target;
      out.operation = operation;
      out.description = fmt::format("{} {}.{}({})", target, component.empty() ? "SceneNode" : component, operation, arg_text(arg));
      ArgKind kind = ArgKind::None;
      std::string arg_type;  // the component type a component argument must be
      std::function<void(const HookArg&)> call;
      const Registry& reg = ctx.registry;
      if (component.empty()) {
        const OperationInfo* op = reg.find_node_operation(operation);
        if (!op) return ctx.error_at(loc, fmt::format("a node has no operation \"{}\" (known: SetActive, Destroy)", operation));
        kind = op->arg;
        out.target_type = "SceneNode";
        std::weak_ptr<SceneNode> weak = node->weak_from_this();
        call = [weak, &reg, operation](const HookArg& a) {
          auto n = weak.lock();
          if (!n || n->destroyed()) throw AuthoringError("the callback's target node was destroyed");
          reg.call_node(*n, operation, a);
        };
      } else {
        Component* comp = nullptr;
        for (const auto& c : node->components())
          if (c->type_name() == component) {
            comp = c.get();
            break;
          }
        if (!comp) return ctx.error_at(loc, fmt::format("the node \"{}\" has no {} component", target, component));
        const OperationInfo* op = reg.find_operation(*comp, operation);
        if (!op) {
          std::string known;
          if (const TypeInfo* t = reg.type_of(*comp))
            for (const auto& o : t->ops) known += (known.empty() ? "" : ", ") + o.name;
          return ctx.error_at(loc, fmt::format("{} has no operation \"{}\" (known: {})", component, operation,
                                               known.empty() ? std::string("enabled, Destroy") : known + ", enabled, Destroy"));
        }
        kind = op->arg;
        arg_type = op->arg_type;
        out.target_type = component;
        out.target_component = comp->weak_from_this();
        std::weak_ptr<Component> weak = comp->weak_from_this();
        call = [weak, op](const HookArg& a) {
          auto c = weak.lock();
          if (!c || c->destroyed()) throw AuthoringError("the callback's target component was destroyed");
          op->call(*c, a);
        };
      }
      if (!arg_matches(kind, arg))
        return ctx.error_at(loc, kind == ArgKind::None
                                     ? fmt::format("{} takes no argument, the callback gives {}", operation, json_type_name(arg))
                                     : fmt::format("{} takes {} as argument, the callback gives {}", operation, to_string(kind),
                                                   arg.is_null() ? std::string("none") : json_type_name(arg)));
      // The constant argument.
      HookArg value;
      if (arg.is_boolean()) value = arg.get<bool>();
      else if (arg.is_number()) value = arg.get<double>();
      else if (arg.is_string()) value = arg.get<std::string>();
      else if (arg.is_object()) {
        ObjectRef ref;
        if (arg.contains("asset")) {
          ref.asset = ctx.load_asset(arg["asset"], "asset", typeid(Asset));
          if (!ref.asset) return;
        } else {
          const std::string p = arg["node"].is_string() ? arg["node"].get<std::string>() : "";
          SceneNode* n = ctx.resolve_node(p);
          if (!n) return ctx.error_at(loc, fmt::format("the callback's argument \"{}\" does not exist", p));
          ref.node = n->weak_from_this();
          std::string want = arg.contains("component") && arg["component"].is_string() ? arg["component"].get<std::string>() : "";
          // A component argument is the node's first component of the named type, or
          // of the type the operation takes.
          const TypeInfo* takes = kind == ArgKind::Component && !arg_type.empty() ? reg.find(arg_type) : nullptr;
          for (const auto& c : n->components())
            if ((want.empty() || c->type_name() == want) && (!takes || !takes->is_instance || takes->is_instance(*c))) {
              ref.component = c;
              break;
            }
          if (ref.component.expired() && (!want.empty() || takes))
            return ctx.error_at(loc, want.empty() ? fmt::format("the node \"{}\" has no {} component", p, arg_type)
                                     : takes && want != arg_type
                                         ? fmt::format("the node \"{}\" has no {} component that is a {}", p, want, arg_type)
                                         : fmt::format("the node \"{}\" has no {} component", p, want));
        }
        value = std::move(ref);
      }
      out.call = [call, value] { call(value); };
      hp->add(std::move(out));
    });
  }
}

// ---------------------------------------------------------------- records

namespace detail {

void read_record(const TypeInfo& info, void* obj, const nlohmann::json& value, LoadContext& ctx) {
  if (!value.is_object())
    return ctx.error(fmt::format("expected an object ({}), found {}", info.name, json_type_name(value)));
  for (auto it = value.begin(); it != value.end(); ++it) {
    const FieldInfo* f = info.find_field(it.key());
    LoadContext::Scope s(ctx, "." + it.key());
    if (!f) {
      std::string known;
      for (const auto& k : info.fields) known += (known.empty() ? "" : ", ") + k.name;
      ctx.error(fmt::format("unknown field \"{}\" of {} (known: {})", it.key(), info.name, known));
      continue;
    }
    f->read(obj, it.value(), ctx);
  }
}

nlohmann::json record_schema(const TypeInfo& info, const Registry& r) {
  nlohmann::json props = nlohmann::json::object();
  for (const auto& f : info.fields) props[f.name] = f.schema(r);
  return {{"type", "object"}, {"title", info.name}, {"properties", props}, {"additionalProperties", false}};
}

}  // namespace detail

// ---------------------------------------------------------------- scene files

SceneLoadError::SceneLoadError(std::vector<std::string> errors)
    : std::runtime_error([&] {
        std::string s;
        for (const auto& e : errors) s += (s.empty() ? "" : "\n") + e;
        return s;
      }()),
      errors_(std::move(errors)) {}

SceneFiles::SceneFiles(const Registry& registry, std::string directory)
    : registry_(registry), directory_(std::move(directory)), disposer_(std::make_shared<Disposer>()) {}

std::vector<std::string> SceneFiles::scene_names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(directory_, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string SceneFiles::path_of(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
      name == ".." || name.find('\0') != std::string::npos)
    throw std::invalid_argument(fmt::format("\"{}\" is not a scene name (a file name without \".json\")", name));
  return (fs::path(directory_) / (name + ".json")).string();
}

std::vector<std::string> SceneFiles::load(World& world, const std::string& name, std::vector<std::string>* warnings) const {
  std::string path;
  try {
    path = path_of(name);
  } catch (const std::invalid_argument& e) {
    return {e.what()};
  }
  if (!fs::is_regular_file(path)) return {fmt::format("{}: no such scene file (scene \"{}\" in {})", path, name, directory_)};
  std::string text;
  try {
    text = read_file(path);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  return load_text(world, text, path, warnings);
}

std::vector<std::string> SceneFiles::load_text(World& world, const std::string& text, const std::string& label,
                                               std::vector<std::string>* warnings) const {
  SceneBuild build(world, registry_, directory_, ScenePlan::from_text(text, label));
  build.advance(std::numeric_limits<std::size_t>::max());
  if (warnings)
    for (auto& w : build.warnings()) warnings->push_back(std::move(w));
  return build.errors();
}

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
  if (!info || info->kind != TypeInfo::Kind::Component) return ctx.error(fmt::format("unknown component type \"{}\"", type));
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
      ctx.error(fmt::format("unknown field \"{}\" of {} (known: {})", key, type, known.empty() ? "enabled" : known + ", enabled"));
      continue;
    }
    field->read(static_cast<Component*>(&ref), it.value(), ctx);
  }
}

// One node of the file: the node itself, its transform and components; its children
// are items of their own (ScenePlan lists them right after it, depth first).
SceneNode* read_node(const nlohmann::json& n, SceneNode* parent, LoadContext& ctx, bool& active) {
  const std::string name = n["name"].get<std::string>();
  SceneNode& node = ctx.world.create_node(name, parent);
  LoadContext::Scope s(ctx, node.path());
  active = true;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name" || key == "position" || key == "rotation" || key == "scale" || key == "components" || key == "children")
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
        if (parent) ctx.error("only a root node can be kept across scene changes");
        else node.keep_across_scene_change();
      }
    } else {
      ctx.error(fmt::format("unknown key \"{}\" of a node (known: name, tag, active, position, rotation, scale, "
                            "keepAcrossScenes, components, children)", key));
    }
  }
  // Nodes are built inactive and switched on (as authored) once every reference is
  // resolved, so that no component is created ("awake") before the whole scene exists.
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

std::size_t node_work(const nlohmann::json& n) {
  const auto it = n.find("components");
  return 1 + (it != n.end() && it->is_array() ? it->size() : 0);
}

// Lists a node and, depth first, its children; returns the work of the branch.
std::size_t plan_branch(const nlohmann::json& n, int parent, int index, ScenePlan& plan) {
  const int self = static_cast<int>(plan.items.size());
  plan.items.push_back({&n, parent, index, node_work(n)});
  std::size_t work = plan.items.back().work;
  const auto ch = n.find("children");
  if (ch != n.end() && ch->is_array())
    for (std::size_t i = 0; i < ch->size(); ++i) {
      const auto& c = (*ch)[i];
      if (is_node_entry(c))
        work += plan_branch(c, self, static_cast<int>(i), plan);
      else
        plan.items.push_back({nullptr, self, static_cast<int>(i), 0});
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
    plan->errors.push_back(fmt::format("{}: a scene file must be an object with \"nodes\": an array of nodes", plan->label));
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
      plan->items.push_back({nullptr, -1, static_cast<int>(i), 0});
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

SceneBuild::SceneBuild(World& world, const Registry& registry, std::string directory, std::shared_ptr<const ScenePlan> plan)
    : plan_(std::move(plan)),
      ctx_(std::make_unique<LoadContext>(world, registry, plan_->label, std::move(directory))) {
  ctx_->errors = plan_->errors;
  if (!plan_->valid) phase_ = Phase::Done;
  nodes_.resize(plan_->items.size());
  active_.resize(plan_->items.size(), 0);
}

SceneBuild::~SceneBuild() = default;

const std::vector<std::string>& SceneBuild::errors() const { return ctx_->errors; }

std::vector<std::string> SceneBuild::warnings() const {
  std::vector<std::string> out;
  for (auto& w : hook_cycles(ctx_->hooks, ctx_->registry))
    out.push_back(escape_control(fmt::format("{}: {}", plan_->label, w)));
  return out;
}

float SceneBuild::progress() const {
  if (phase_ == Phase::Done) return 1.0f;
  const double total = static_cast<double>(plan_->work) * 2.0 + static_cast<double>(ctx_->fixups.size()) + 1.0;
  return static_cast<float>(std::min(0.99, static_cast<double>(done_work_) / total));
}

bool SceneBuild::advance(std::size_t budget) {
  LoadContext& ctx = *ctx_;
  std::size_t used = 0;
  while (phase_ != Phase::Done && (used < budget || used == 0)) {
    if (phase_ == Phase::Create) {
      if (next_ >= plan_->items.size()) {
        phase_ = Phase::Resolve;
        next_ = 0;
        continue;
      }
      const ScenePlan::Item& item = plan_->items[next_];
      SceneNode* parent = nullptr;
      if (item.parent >= 0) {
        auto p = nodes_[static_cast<std::size_t>(item.parent)].lock();
        if (!p || p->destroyed()) {
          // Gone while the scene was being made (destroyed by a component of a kept node).
          ++next_;
          ++used;
          continue;
        }
        parent = p.get();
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
      nodes_[next_] = made->weak_from_this();
      active_[next_] = active;
      ctx.where.clear();
      ++next_;
      used += item.work;
      done_work_ += item.work;
    } else if (phase_ == Phase::Resolve) {
      // By index: a fixup can add fixups (an asset file read for a hook argument has
      // references of its own), and those run too.
      if (next_ >= ctx.fixups.size()) {
        ctx.fixups.clear();
        phase_ = Phase::Activate;
        next_ = 0;
        continue;
      }
      auto fix = std::move(ctx.fixups[next_]);
      ++next_;
      fix();
      ++used;
      ++done_work_;
    } else {
      // Node by node in creation order (depth first): each node's components are told
      // before its children are switched on, as when a whole branch is switched on.
      if (next_ >= plan_->items.size()) {
        phase_ = Phase::Done;
        break;
      }
      const ScenePlan::Item& item = plan_->items[next_];
      const bool active = active_[next_];
      auto n = nodes_[next_].lock();
      ++next_;
      if (!item.node) continue;
      if (n && !n->destroyed()) n->set_active(active);
      used += item.work;
      done_work_ += item.work;
    }
  }
  return phase_ == Phase::Done;
}

void SceneFiles::load_into(World& world, const std::string& name) const {
  auto errors = load(world, name);
  if (!errors.empty()) throw SceneLoadError(std::move(errors));
}

std::string SceneFiles::check(const std::string& name) const {
  std::string path;
  try {
    path = path_of(name);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fmt::format("there is no scene \"{}\" (no file {})", name, path);
  return {};
}

namespace {

// A scene file loaded over frames: read, parsed and listed on a thread of its own from
// the request on; its nodes made on the main thread, a budget at a time.
class StagedFileLoad : public World::StagedLoad {
 public:
  StagedFileLoad(const Registry& registry, std::string directory, std::string path, const std::string& name,
                 std::size_t bytes_per_frame, std::shared_ptr<SceneFiles::Disposer> disposer)
      : registry_(registry), directory_(std::move(directory)), disposer_(std::move(disposer)) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec && bytes_per_frame > 0) frames_ = static_cast<int>(std::min<std::uintmax_t>(size / bytes_per_frame, 1000));
    pending_ = std::async(std::launch::async, [path = std::move(path), name, dir = directory_] {
      return ScenePlan::from_file(path, name, dir);
    });
  }
  ~StagedFileLoad() override {
    // A load given up: its thread may still be reading; nobody waits for it here.
    if (pending_.valid()) disposer_->drop(std::async(std::launch::async, [f = std::move(pending_)]() mutable { f.wait(); }));
    release();
  }
  int preparation_frames() const override { return frames_; }
  bool advance(World& world, std::size_t budget) override {
    // The plan's frames are granted by now; should the thread still be at work (a slow
    // machine), the main thread waits for it rather than let timing change the run.
    if (!build_) {
      plan_ = pending_.get();
      build_ = std::make_unique<SceneBuild>(world, registry_, directory_, plan_);
    }
    if (!build_->advance(budget)) return false;
    std::vector<std::string> errors = build_->errors();
    release();
    if (!errors.empty()) throw SceneLoadError(std::move(errors));
    return true;
  }
  float progress() const override { return build_ ? build_->progress() : 0.0f; }

 private:
  // The parsed document of a large scene takes a while to free: another thread does it.
  void release() {
    build_.reset();
    if (plan_) disposer_->drop(std::async(std::launch::async, [p = std::move(plan_)]() mutable { p.reset(); }));
  }
  const Registry& registry_;
  std::string directory_;
  std::shared_ptr<SceneFiles::Disposer> disposer_;
  int frames_ = 0;
  std::future<std::shared_ptr<ScenePlan>> pending_;
  std::shared_ptr<ScenePlan> plan_;
  std::unique_ptr<SceneBuild> build_;
};

}  // namespace

void SceneFiles::Disposer::drop(std::future<void> work) {
  // Finished work is let go of here, so the list stays short.
  std::erase_if(work_, [](std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  work_.push_back(std::move(work));
}

std::unique_ptr<World::StagedLoad> SceneFiles::stage(World& world, const std::string& name) const {
  return std::make_unique<StagedFileLoad>(registry_, directory_, path_of(name), name,
                                          world.settings().load_prepare_bytes_per_frame, disposer_);
}

void SceneFiles::install(World& world) const {
  world.set_scene_loader([this](World& w, const std::string& name) { load_into(w, name); },
                         [this](const std::string& name) { return check(name); });
  world.set_scene_stager([this](World& w, const std::string& name) { return stage(w, name); });
}

}  // namespace rehabvr::host
