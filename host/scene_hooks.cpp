// References and hooks of scene files: both are read with the node that holds them
// and resolved once every node of the scene exists (LoadContext::fixups).
#include <cmath>

#include <fmt/format.h>

#include "host/json_input.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

// ---------------------------------------------------------------- references

// The shapes themselves are shared definitions of the schema (Registry::schema).
nlohmann::json reference_schema(const std::string& what) {
  // "node" selects the node shape; any other text selects the component shape.
  return {{"$ref", what == "node" ? "#/definitions/nodeReference" : "#/definitions/componentReference"}};
}

namespace {
// Takes a reference as a plain path or as an object with "node" and, if wanted, "component". The
// component stays empty when none is named. On false the error has been reported, so callers just
// return.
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
      // An unknown key fails the whole reference, so a misspelt "component" is not silently read
      // as a reference without one.
      ctx.error(fmt::format("unknown key \"{}\" in a reference (known: node, component)", it.key()));
      return false;
    }
    return true;
  }
  ctx.error(fmt::format("expected a node path or {{\"node\": path}}, found {}", json_type_name(v)));
  return false;
}
}  // namespace

// The setter keeps the address of `out` until the fixups run, so the object holding the field must
// not move or be freed before then.
void Codec<Ref<SceneNode>>::read(const nlohmann::json& v, Ref<SceneNode>& out, LoadContext& ctx) {
  Ref<SceneNode>* target = &out;
  read_node_ref(v, ctx, [target](SceneNode* n) { *target = Ref<SceneNode>(n); });
}

// Calls `set` at once for null, otherwise from a fixup, when every node of the scene can be found.
// If the reference is malformed or the path leads nowhere, `set` is not called and the target
// keeps the value it had.
void read_node_ref(const nlohmann::json& v, LoadContext& ctx, std::function<void(SceneNode*)> set) {
  if (v.is_null()) return set(nullptr);
  std::string path, component;
  if (!parse_ref(v, ctx, path, component)) return;
  // Taken now because ctx.where describes the place being read; by the time the fixup runs it no
  // longer points here.
  const std::string loc = ctx.location();
  // Path and location are copied but ctx is held by reference, so the context must outlive its
  // fixups.
  ctx.fixups.push_back([&ctx, path, loc, set = std::move(set)] {
    SceneNode* n = ctx.resolve_node(path);
    if (!n) return ctx.error_at(loc, fmt::format("no node at the path \"{}\"", path));
    set(n);
  });
}

// Works like read_node_ref, then searches the node's components. `accepts` decides whether a
// component has the C++ type the field needs; `type` itself serves the error text.
void read_component_ref(const nlohmann::json& v, LoadContext& ctx, const std::type_info& type,
                        std::function<bool(Component&)> accepts, std::function<void(Component*)> set) {
  if (v.is_null()) return set(nullptr);
  std::string path, component;
  if (!parse_ref(v, ctx, path, component)) return;
  const std::string loc = ctx.location();
  // A type_info lives as long as the program, so its address may be kept for the fixup.
  const std::type_info* want_type = &type;
  ctx.fixups.push_back([&ctx, path, component, loc, want_type, accepts = std::move(accepts), set = std::move(set)] {
    SceneNode* n = ctx.resolve_node(path);
    if (!n) return ctx.error_at(loc, fmt::format("no node at the path \"{}\"", path));
    // The first match in the node's order wins. A named component must have exactly that type name
    // and also pass `accepts`; without a name, `accepts` alone decides.
    for (const auto& c : n->components()) {
      if (!component.empty() && c->type_name() != component) continue;
      if (accepts(*c)) return set(c.get());
    }
    const std::string want = demangled_name(*want_type);
    ctx.error_at(loc, component.empty()
                          ? fmt::format("the node \"{}\" has no {} component", path, want)
                          : fmt::format("the node \"{}\" has no {} component that is a {}", path, component, want));
  });
}

// ---------------------------------------------------------------- hooks

nlohmann::json hook_schema() { return {{"$ref", "#/definitions/hook"}}; }

namespace {

// No argument gives empty brackets in the description, as in "Door SceneNode.Destroy()".
std::string arg_text(const nlohmann::json& arg) { return arg.is_null() ? "" : json_excerpt(arg); }

// Checks the JSON shape alone; whether the named node, component or asset exists is found out
// later in the fixup.
bool arg_matches(ArgKind kind, const nlohmann::json& arg) {
  switch (kind) {
    case ArgKind::None: return arg.is_null();
    case ArgKind::Bool: return arg.is_boolean();
    // A whole number written as a float passes: 3.0 equals its truncation, while 3.5 truncates to
    // 3 and is refused.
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

// Works in two steps: the form of each callback is checked now, its target, operation and argument
// in a fixup. A bad callback is reported and left out while the others are still added. Clearing
// first means the hook ends up with the callbacks of this value and none from before.
void read_hook(const nlohmann::json& v, EventHook& hook, LoadContext& ctx) {
  hook.clear();
  hook.set_name(ctx.location(), &ctx.world);
  // A hook of a component: node path, component type, then the field path.
  if (ctx.where.size() >= 3 && !ctx.where[2].empty() && ctx.where[2][0] == '.') {
    // The parts from the third on are joined and the leading dot is cut: ".events" and ".on_open"
    // give the field "events.on_open". The test above guarantees that dot, so the erase removes
    // nothing else.
    EventHook::Site site{ctx.where[0], ctx.where[1], {}};
    for (std::size_t i = 2; i < ctx.where.size(); ++i) site.field += ctx.where[i];
    site.field.erase(0, 1);
    hook.set_site(std::move(site));
    // Done before the null check, so a hook without callbacks is listed too.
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
    // Collects instead of leaving at the first problem, so one load shows all that is wrong with
    // the form of a callback.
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
    // A missing "arg" and an explicit null become the same null value, which fits just an
    // operation without argument.
    const nlohmann::json arg = cb.contains("arg") ? cb["arg"] : nlohmann::json();
    // A type name the registry does not know is caught here; a known type that the target node
    // lacks shows up in the fixup.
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
    // The fixup writes through this pointer, so the hook must stay where it is until the fixups
    // have run. The texts and the argument are copied.
    EventHook* hp = &hook;
    ctx.fixups.push_back([&ctx, hp, target, component, operation, arg, loc] {
      SceneNode* node = ctx.resolve_node(target);
      if (!node) return ctx.error_at(loc, fmt::format("the callback's target \"{}\" does not exist", target));
      EventHook::Callback out;
      out.world = &ctx.world;
      out.target_path = target;
      out.operation = operation;
      out.description =
          fmt::format("{} {}.{}({})", target, component.empty() ? "SceneNode" : component, operation, arg_text(arg));
      // Both branches below fill in the kind and the call, so the argument check and the binding
      // after them serve nodes and components alike.
      ArgKind kind = ArgKind::None;
      std::string arg_type;  // the component type a component argument must be
      std::function<void(const HookArg&)> call;
      const Registry& reg = ctx.registry;
      if (component.empty()) {
        const OperationInfo* op = reg.find_node_operation(operation);
        if (!op)
          return ctx.error_at(loc,
                              fmt::format("a node has no operation \"{}\" (known: SetActive, Destroy)", operation));
        kind = op->arg;
        out.target_type = "SceneNode";
        out.target_node = node->weak_from_this();
        // Held weakly, so a hook does not keep its target alive. The call tests destroyed() as
        // well, because a destroyed node may still be held by someone else.
        std::weak_ptr<SceneNode> weak = node->weak_from_this();
        // The operation is passed by name at each call and the registry is held by reference, so
        // the registry must outlive the hook.
        call = [weak, &reg, operation](const HookArg& a) {
          auto n = weak.lock();
          if (!n || n->destroyed()) throw AuthoringError("the callback's target node was destroyed");
          reg.call_node(*n, operation, a);
        };
      } else {
        Component* comp = nullptr;
        // With several components of the type on the node, the first one is the target.
        for (const auto& c : node->components())
          if (c->type_name() == component) {
            comp = c.get();
            break;
          }
        if (!comp) return ctx.error_at(loc, fmt::format("the node \"{}\" has no {} component", target, component));
        const OperationInfo* op = reg.find_operation(*comp, operation);
        if (!op) {
          // Lists the type's own operations before the two the message adds: Open and Close give
          // "Open, Close, enabled, Destroy".
          std::string known;
          if (const TypeInfo* t = reg.type_of(*comp))
            for (const auto& o : t->ops) known += (known.empty() ? "" : ", ") + o.name;
          return ctx.error_at(
              loc, fmt::format("{} has no operation \"{}\" (known: {})", component, operation,
                               known.empty() ? std::string("enabled, Destroy") : known + ", enabled, Destroy"));
        }
        kind = op->arg;
        arg_type = op->arg_type;
        out.target_type = component;
        out.target_component = comp->weak_from_this();
        std::weak_ptr<Component> weak = comp->weak_from_this();
        // Unlike the node case, the operation found above is kept by pointer, so the registry's
        // entry must stay in place while the hook can be called.
        call = [weak, op](const HookArg& a) {
          auto c = weak.lock();
          if (!c || c->destroyed()) throw AuthoringError("the callback's target component was destroyed");
          op->call(*c, a);
        };
      }
      // Must come before the conversion: past this point the argument is null, a bool, a number, a
      // text, or an object with "node" or "asset". An array fits no kind and ends here.
      if (!arg_matches(kind, arg))
        return ctx.error_at(
            loc, kind == ArgKind::None
                     ? fmt::format("{} takes no argument, the callback gives {}", operation, json_type_name(arg))
                     : fmt::format("{} takes {} as argument, the callback gives {}", operation, to_string(kind),
                                   arg.is_null() ? std::string("none") : json_type_name(arg)));
      // The constant argument.
      HookArg value;
      // Null matches no branch and leaves the default HookArg. Numbers are stored as double, for
      // Int operations too, so 3 is passed as 3.0.
      if (arg.is_boolean())
        value = arg.get<bool>();
      else if (arg.is_number())
        value = arg.get<double>();
      else if (arg.is_string())
        value = arg.get<std::string>();
      else if (arg.is_object()) {
        ObjectRef ref;
        if (arg.contains("asset")) {
          // The expected type is just the base Asset under the name "asset", so a data asset is
          // looked up by that word unless its document gives its own "type".
          ref.asset = ctx.load_asset(arg["asset"], "asset", typeid(Asset));
          if (!ref.asset) return;
        } else {
          const std::string p = arg["node"].is_string() ? arg["node"].get<std::string>() : "";
          SceneNode* n = ctx.resolve_node(p);
          if (!n) return ctx.error_at(loc, fmt::format("the callback's argument \"{}\" does not exist", p));
          // The node is set even when a component is wanted, so the operation receives both.
          ref.node = n->weak_from_this();
          std::string want =
              arg.contains("component") && arg["component"].is_string() ? arg["component"].get<std::string>() : "";
          // A component argument is the node's first component of the named type, or
          // of the type the operation takes.
          const TypeInfo* takes = kind == ArgKind::Component && !arg_type.empty() ? reg.find(arg_type) : nullptr;
          // A named type and the type the operation takes must both fit when both are given. For a
          // node argument that names no component neither test applies, so the node's first
          // component, if it has one, goes along.
          for (const auto& c : n->components())
            if ((want.empty() || c->type_name() == want) && (!takes || !takes->is_instance || takes->is_instance(*c))) {
              ref.component = c;
              break;
            }
          // A weak pointer that was never set counts as expired, so this means nothing was found.
          // That is an error just when a component was named or the operation takes a registered
          // component type; a plain node argument passes.
          if (ref.component.expired() && (!want.empty() || takes))
            return ctx.error_at(loc,
                                want.empty() ? fmt::format("the node \"{}\" has no {} component", p, arg_type)
                                : takes && want != arg_type
                                    ? fmt::format("the node \"{}\" has no {} component that is a {}", p, want, arg_type)
                                    : fmt::format("the node \"{}\" has no {} component", p, want));
        }
        value = std::move(ref);
      }
      out.arg = value;
      // Target and constant argument are bound by value, so the callback runs without ctx or the
      // scene's JSON.
      out.call = [call, value] { call(value); };
      // Reached once target, operation and argument are all resolved; each failure above returns
      // first, so no half-made callback enters the hook.
      hp->add(std::move(out));
    });
  }
}
}  // namespace rehabvr::host
