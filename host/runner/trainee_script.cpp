/*
 * Turns a JSON timeline into checked actions and plays them against the world by scene time. Each
 * action has two stages: its handler's prepare function validates the fields while the script is
 * read and returns a closure, and the player calls that closure once the action is due. Reading
 * gathers errors over the whole file and sorts by time, so playing needs just one cursor, next_,
 * moving forward. Work lasting several frames is kept in steps_, which frame_begin runs before the
 * newly due actions. The first failure during play empties steps_, fills failure_ and stops all
 * later playing.
 */
#include "host/runner/trainee_script.hpp"

#include "host/json_input.hpp"

#include "host/log.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "host/input/keyboard.hpp"
#include "host/registry.hpp"
#include "host/runner/hand_actions.hpp"
#include "host/runner/look_action.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"

namespace rehabvr::host::runner {

using nlohmann::json;

namespace {

// Slack for rounding in the scene time. Adding 0.1 ten times gives 0.9999999999999999, and an
// action at 1.0 must still count as due in that frame.
constexpr double kTimeEpsilon = 1e-9;

std::string json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a value";
  }
}

// ---------------------------------------------------------------- field readers

const json* optional_key(const json& a, const char* key) {
  // Gives null just for a missing key. A key written with the value null is returned as a JSON
  // null, so the type checks of the callers refuse it instead of treating it as left out.
  auto it = a.find(key);
  return it == a.end() ? nullptr : &*it;
}

const json& required_key(const json& a, const char* key, const char* what) {
  const json* v = optional_key(a, key);
  if (!v) throw ScriptError(fmt::format("needs \"{}\": {}", key, what));
  return *v;
}

double finite_number(const json& v, const char* key) {
  if (!v.is_number()) throw ScriptError(fmt::format("\"{}\" must be a number, found {}", key, json_kind(v)));
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw ScriptError(fmt::format("\"{}\" must be a finite number", key));
  return d;
}

// Strict about the type: 0, 1 and "true" are refused, not converted.
bool boolean(const json& a, const char* key) {
  const json& v = required_key(a, key, "true or false");
  if (!v.is_boolean()) throw ScriptError(fmt::format("\"{}\" must be true or false, found {}", key, json_kind(v)));
  return v.get<bool>();
}

std::string text(const json& v, const char* key) {
  if (!v.is_string()) throw ScriptError(fmt::format("\"{}\" must be a text, found {}", key, json_kind(v)));
  return v.get<std::string>();
}

// Refuses an empty text as well as a missing key, which lets call_action use an empty component
// name to mean that no component was given.
std::string required_text(const json& a, const char* key, const char* what) {
  std::string s = text(required_key(a, key, what), key);
  if (s.empty()) throw ScriptError(fmt::format("\"{}\" must not be empty", key));
  return s;
}

Vec3 vec3(const json& v, const char* key) {
  // The size and the element types are checked before the loop, so the indexing below stays in
  // range and get<double> cannot throw a type error.
  if (!v.is_array() || v.size() != 3 || !std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); }))
    throw ScriptError(fmt::format("\"{}\" must be an array of 3 numbers, found {}", key, json_excerpt(v)));
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    const double d = v[static_cast<std::size_t>(i)].get<double>();
    if (!std::isfinite(d)) throw ScriptError(fmt::format("\"{}\" must hold finite numbers", key));
    out[i] = static_cast<float>(d);
  }
  return out;
}

// A missing key is fine and gives nullopt, but a key that is present must hold a full vector:
// there is no way to set one axis and leave out the others.
std::optional<Vec3> optional_vec3(const json& a, const char* key) {
  const json* v = optional_key(a, key);
  if (!v) return std::nullopt;
  return vec3(*v, key);
}

// ---------------------------------------------------------------- the standard actions

ActionHandler head_action() {
  return {{"position", "rotation", "rig"}, [](const json& a) -> ActionRun {
            const auto position = optional_vec3(a, "position");
            const auto rotation = optional_vec3(a, "rotation");
            if (!position && !rotation) throw ScriptError("needs \"position\" or \"rotation\" (or both)");
            const std::optional<std::string> rig =
                optional_key(a, "rig") ? std::optional<std::string>(required_text(a, "rig", "a node")) : std::nullopt;
            return [position, rotation, rig](ScriptContext& ctx) {
              XrRig& r = ctx.find_rig(rig);
              // The half that was not given is read from the rig when the action runs, not when
              // the script is read. A script that gives just "rotation" thus keeps the head
              // position that earlier actions left behind.
              r.set_head_pose(position ? *position : r.head_position(),
                              rotation ? quat_from_euler(*rotation) : r.head_rotation());
            };
          }};
}

ActionHandler move_action() {
  return {{"node", "to", "from", "duration", "space", "rig"}, [](const json& a) -> ActionRun {
            const std::string name = required_text(a, "node", "the name or path of the node to move");
            const Vec3 to = vec3(required_key(a, "to", "a world position [x, y, z]"), "to");
            const auto from = optional_vec3(a, "from");
            // With no "duration" the move is a jump: the step below sets the target on its first
            // call and reports that it is done.
            double duration = 0.0;
            if (const json* d = optional_key(a, "duration")) {
              duration = finite_number(*d, "duration");
              if (duration < 0) throw ScriptError("\"duration\" must be 0 or more seconds");
            }
            const ScriptSpace space = ScriptSpace::read(a);
            return [name, to, from, duration, space](ScriptContext& ctx) {
              SceneNode& node = ctx.find_node(name);
              // Positions are in `space`, mapped to the world anew on every frame.
              auto frame = space.frame_of(ctx, node);
              // Without "from" the path starts where the node is now. Its world position goes
              // through the inverse of the frame, since start and to must be in the same space to
              // be interpolated; the w of 1 makes the translation of the matrix count.
              const Vec3 start = from ? *from : Vec3(glm::inverse(frame()) * glm::vec4(node.position(), 1.0f));
              // Copied now because the step runs again in later frames, when ctx.action() may name
              // another action.
              const double at = ctx.action().at;
              // The step can outlive the node, so it holds a weak pointer and looks the node up
              // again on each call. A node lost halfway fails the script with a message instead of
              // leaving a dangling reference.
              std::weak_ptr<SceneNode> weak = node.weak_from_this();
              World& world = ctx.world;
              // Along the path by scene time from the action's time, so that the
              // positions do not depend on where the frames fall.
              auto step = [weak, name, start, to, at, duration, frame, &world]() -> bool {
                auto n = weak.lock();
                if (!n || n->destroyed())
                  throw ScriptError(fmt::format("the node \"{}\" was destroyed while it moved", name));
                // Share of the path covered, held within 0 to 1. With at 0.5, duration 1.0 and
                // scene time 1.25, u is 0.75, so a move from (0, 0, 0) to (0, 1, 0.5) stands at
                // (0, 0.75, 0.375). The test for a duration above 0 also avoids a division by
                // zero.
                const double u = duration > 0 ? std::clamp((world.time() - at) / duration, 0.0, 1.0) : 1.0;
                // At the end the target itself is used, so the node lands on it without
                // interpolation rounding.
                const Vec3 p = u >= 1.0 ? to : start + (to - start) * static_cast<float>(u);
                n->set_position(Vec3(frame() * glm::vec4(p, 1.0f)));
                // False in the frame that reaches the target, which is what takes the step off the
                // player's list.
                return u < 1.0;
              };
              // The key is built from the node's address, not from the name in the script. Two
              // moves that reach the same node, one by name and one by path, therefore share a key
              // and the later one replaces the earlier.
              ctx.run_each_frame(fmt::format("move {}", static_cast<const void*>(&node)), std::move(step));
            };
          }};
}

ActionHandler hand_action() {
  return {{"hand", "tracked"}, [](const json& a) -> ActionRun {
            const std::string side = required_text(a, "hand", "\"Left\" or \"Right\"");
            // The comparison is case-sensitive: "left" is refused when the script is read.
            if (side != "Left" && side != "Right")
              throw ScriptError(fmt::format("\"hand\" must be \"Left\" or \"Right\", found \"{}\"", side));
            const Hand hand = side == "Left" ? Hand::Left : Hand::Right;
            const bool tracked = boolean(a, "tracked");
            return [hand, tracked](ScriptContext& ctx) {
              int n = 0;
              // Sets every XrHand found for that side, not just the first. Finding none is an
              // error, so an action without effect does not pass unnoticed.
              for (XrHand* h : ctx.world.find_components<XrHand>(true))
                if (h->hand == hand) {
                  h->set_tracked(tracked);
                  ++n;
                }
              if (n == 0) throw ScriptError(fmt::format("the scene has no XrHand of the {} hand", to_string(hand)));
            };
          }};
}

ActionHandler focus_action() {
  return {{"focused"}, [](const json& a) -> ActionRun {
            const bool focused = boolean(a, "focused");
            return [focused](ScriptContext& ctx) { ctx.world.set_focus(focused); };
          }};
}

ActionHandler key_action() {
  return {{"key"}, [](const json& a) -> ActionRun {
            const std::string name = required_text(a, "key", "a key name such as \"Space\"");
            // The name is resolved while the script is read, so a misspelt key is reported before
            // anything plays. Whether a keyboard is attached can be checked only in the closure,
            // where the context exists.
            const auto key = input::key_from_name(name);
            if (!key) {
              std::string known;
              for (auto n : input::key_names()) known += (known.empty() ? "" : ", ") + std::string(n);
              throw ScriptError(fmt::format("unknown key \"{}\" (known: {})", name, known));
            }
            return [key = *key](ScriptContext& ctx) {
              if (!ctx.keyboard) throw ScriptError("no keyboard is attached");
              ctx.keyboard->press(key);
            };
          }};
}

// Decides whether the argument as written suits the operation's parameter. A missing "arg" and an
// explicit null look the same here, and both fit just an operation that takes no argument.
bool arg_fits(ArgKind kind, const json& arg) {
  switch (kind) {
    case ArgKind::None: return arg.is_null();
    case ArgKind::Bool: return arg.is_boolean();
    case ArgKind::Int: {
      // Whole numbers that an integer parameter can take without overflow.
      if (!arg.is_number()) return false;
      const double d = arg.get<double>();
      // Judged by value, not by how the number is written: 3.0 passes and 3.5 does not. Beyond the
      // limit a double can no longer hold every whole number.
      return std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;  // 2^53
    }
    case ArgKind::Float: return arg.is_number();
    case ArgKind::String: return arg.is_string();
    case ArgKind::Node:
    case ArgKind::Component: return arg.is_object();
    // No JSON value fits an asset, so calling such an operation always ends in the caller's error
    // message.
    case ArgKind::Asset: return false;
  }
  return false;
}

std::string kind_text(ArgKind kind) {
  switch (kind) {
    case ArgKind::None: return "no argument";
    case ArgKind::Bool: return "a bool";
    case ArgKind::Int: return "an integer";
    case ArgKind::Float: return "a number";
    case ArgKind::String: return "a text";
    case ArgKind::Node: return "a node {\"node\": path}";
    case ArgKind::Component: return "a component {\"node\": path, \"component\": type}";
    case ArgKind::Asset: return "an asset (not available to scripts)";
  }
  return "?";
}

// Expects an argument that passed the checks in call_action: whatever is not null, bool, number or
// text is taken to be an object with a text "node". Numbers become doubles, for integer parameters
// too.
HookArg to_hook_arg(const json& arg, ScriptContext& ctx) {
  if (arg.is_null()) return std::monostate{};
  if (arg.is_boolean()) return arg.get<bool>();
  if (arg.is_number()) return arg.get<double>();
  if (arg.is_string()) return arg.get<std::string>();
  ObjectRef ref;
  SceneNode& n = ctx.find_node(arg["node"].get<std::string>());
  ref.node = n.weak_from_this();
  const std::string want = arg.contains("component") ? arg["component"].get<std::string>() : "";
  // Takes the first live component of the wanted type, or the first live one of any type when none
  // was named. A node without components is accepted in the second case, and the reference then
  // carries the node alone.
  for (const auto& c : n.components())
    if (!c->destroyed() && (want.empty() || c->type_name() == want)) {
      ref.component = c;
      break;
    }
  if (!want.empty() && ref.component.expired())
    throw ScriptError(fmt::format("the argument's node \"{}\" has no {} component", n.path(), want));
  return ref;
}

ActionHandler call_action() {
  return {
      {"node", "component", "operation", "arg"}, [](const json& a) -> ActionRun {
        const std::string node = required_text(a, "node", "the name or path of the node");
        std::string component;
        if (optional_key(a, "component")) component = required_text(a, "component", "a component type");
        const std::string operation = required_text(a, "operation", "an operation name");
        // Stays null when the action has no "arg", which arg_fits reads as no argument.
        json arg;
        if (const json* v = optional_key(a, "arg")) {
          arg = *v;
          if (arg.is_array())
            throw ScriptError("\"arg\" must be a text, number, bool or {\"node\": path[, \"component\": type]}");
          // The shape of the object is settled here, at reading time, because to_hook_arg later
          // indexes "node" without testing for it. The node itself is looked up when the action
          // runs, as it may not exist before then.
          if (arg.is_object()) {
            for (auto it = arg.begin(); it != arg.end(); ++it)
              if (it.key() != "node" && it.key() != "component")
                throw ScriptError(fmt::format("unknown key \"{}\" in \"arg\" (known: node, component)", it.key()));
            if (!arg.contains("node") || !arg["node"].is_string())
              throw ScriptError("an object \"arg\" needs \"node\": a node name or path");
            if (arg.contains("component") && !arg["component"].is_string())
              throw ScriptError("\"component\" of \"arg\" must be a text");
          }
        }
        return [node, component, operation, arg](ScriptContext& ctx) {
          SceneNode& target = ctx.find_node(node);
          // Without a component the operation is one of the node itself and goes through the
          // registry's node operations.
          if (component.empty()) {
            const OperationInfo* op = ctx.registry.find_node_operation(operation);
            if (!op)
              throw ScriptError(fmt::format("a node has no operation \"{}\" (known: SetActive, Destroy)", operation));
            if (!arg_fits(op->arg, arg))
              throw ScriptError(fmt::format("{} takes {}, the action gives {}", operation, kind_text(op->arg),
                                            arg.is_null() ? std::string("none") : json_kind(arg)));
            const HookArg value = to_hook_arg(arg, ctx);
            // Only the call is inside the try. A wrong node, operation or argument is the script's
            // mistake and stops the run, while an exception from the operation is reported to the
            // world and the script goes on.
            try {
              ctx.registry.call_node(target, operation, value);
            } catch (const std::exception& e) {
              ctx.world.report_error(target.path(), "SceneNode", operation, e.what());
            }
            return;
          }
          Component* comp = nullptr;
          std::string present;
          // One pass picks the first live component whose type name matches exactly and collects
          // the names of all live ones for the error message.
          for (const auto& c : target.components()) {
            if (c->destroyed()) continue;
            present += (present.empty() ? "" : ", ") + c->type_name();
            if (!comp && c->type_name() == component) comp = c.get();
          }
          if (!comp)
            throw ScriptError(fmt::format("the node \"{}\" has no {} component (it has: {})", target.path(), component,
                                          present.empty() ? std::string("none") : present));
          const OperationInfo* op = ctx.registry.find_operation(*comp, operation);
          if (!op) {
            std::string known;
            if (const TypeInfo* t = ctx.registry.type_of(*comp))
              for (const auto& o : t->ops) known += o.name + ", ";
            throw ScriptError(
                fmt::format("{} has no operation \"{}\" (known: {}enabled, Destroy)", component, operation, known));
          }
          // Must come before to_hook_arg, which converts by the JSON type alone and never looks at
          // the parameter the operation expects.
          if (!arg_fits(op->arg, arg))
            throw ScriptError(fmt::format("{}.{} takes {}, the action gives {}", component, operation,
                                          kind_text(op->arg), arg.is_null() ? std::string("none") : json_kind(arg)));
          const HookArg value = to_hook_arg(arg, ctx);
              // Standing in for a button: a failure inside the operation is the scene's,
              // reported by the host like any other, and the run goes on.
          ctx.world.guarded(*comp, operation, [&] { op->call(*comp, value); });
        };
      }};
}

ActionHandler quit_action() {
  // Does not end the loop in frame_begin: actions after it that are due in the same frame are
  // still carried out.
  return {{}, [](const json&) -> ActionRun { return [](ScriptContext& ctx) { ctx.world.request_quit(); }; }};
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError(fmt::format("cannot read the trainee script {}", path));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw ScriptError(fmt::format("cannot read the trainee script {}", path));
  return ss.str();
}

}  // namespace

// ---------------------------------------------------------------- ActionTable

ActionTable ActionTable::standard() {
  ActionTable t;
  t.add("head", head_action());
  t.add("look", look_action());
  t.add("move", move_action());
  t.add("hand", hand_action());
  t.add("focus", focus_action());
  t.add("key", key_action());
  t.add("call", call_action());
  t.add("quit", quit_action());
  // Comes last, and add replaces existing entries, so a name registered here would win over one
  // added above.
  add_hand_actions(t);
  return t;
}

void ActionTable::add(std::string name, ActionHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const ActionHandler* ActionTable::find(std::string_view name) const {
  // The map's transparent comparator lets this search with the string_view directly, without
  // building a std::string. The pointer returned stays valid while other names are added.
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> ActionTable::names() const {
  std::vector<std::string> out;
  out.reserve(handlers_.size());
  for (const auto& [name, h] : handlers_) out.push_back(name);
  return out;
}

// ---------------------------------------------------------------- reading

TraineeScript read_script(const std::string& path, const ActionTable& table) {
  std::error_code ec;
  // The error_code overload does not throw. A path that does not exist gives false here and gets
  // its message from read_text.
  if (std::filesystem::is_directory(path, ec))
    throw ScriptError(fmt::format("the trainee script {} is a directory", path));
  return parse_script(read_text(path), path, table);
}

TraineeScript parse_script(const std::string& text, const std::string& file, const ActionTable& table) {
  json doc;
  try {
    doc = parse_json(text);
  } catch (const json::exception& e) {
    // Broken JSON and a wrong top level throw at once, since there are no actions to look at. From
    // there on errors are gathered, so one reading shows them all.
    throw ScriptError(fmt::format("{}: not valid JSON: {}", file, e.what()));
  }
  if (!doc.is_object() || !doc.contains("actions") || !doc["actions"].is_array())
    throw ScriptError(
        fmt::format("{}: a trainee script must be an object with \"actions\": an array of actions", file));
  std::vector<std::string> errors;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "actions" && it.key() != "description")
      errors.push_back(escape_control(
          fmt::format("{}: unknown key \"{}\" of a script (known: actions, description)", file, it.key())));

  TraineeScript script;
  script.file = file;
  const json& actions = doc["actions"];
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const json& a = actions[i];
    std::string name = "?";
    // Captures name by reference, so messages show "?" until the action's name has been read and
    // the real name afterwards.
    auto error = [&](const std::string& message) {
      errors.push_back(escape_control(fmt::format("{}: actions[{}] ({}): {}", file, i, name, message)));
    };
    if (!a.is_object()) {
      error(fmt::format("an action must be an object, found {}", json_kind(a)));
      continue;
    }
    if (a.contains("action") && a["action"].is_string()) name = a["action"].get<std::string>();
    const ActionHandler* handler = a.contains("action") && a["action"].is_string() ? table.find(name) : nullptr;
    if (!handler) {
      std::string known;
      for (const auto& n : table.names()) known += (known.empty() ? "" : ", ") + n;
      error(a.contains("action") && a["action"].is_string()
                ? fmt::format("unknown action \"{}\" (known: {})", name, known)
                : fmt::format("needs \"action\": one of {}", known));
      // Without a handler neither the permitted keys nor the fields can be checked, so the rest of
      // this action is skipped and the loop moves to the next one.
      continue;
    }
    ScriptAction action;
    action.index = i;
    action.name = name;
    action.fields = a;
    // A failed check clears this flag but does not leave the iteration, so a bad "at", an unknown
    // key and a bad field of one action are all reported together.
    bool ok = true;
    try {
      const json& at = required_key(a, "at", "the scene time in seconds");
      action.at = finite_number(at, "at");
      if (action.at < 0) throw ScriptError("\"at\" must be 0 or more seconds");
    } catch (const ScriptError& e) {
      error(e.what());
      ok = false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
      const std::string& key = it.key();
      if (key == "at" || key == "action" || key == "comment") continue;
      // The handler's key list has to name each key its prepare function reads. A key missing from
      // the list is refused here even if prepare understands it.
      if (std::find(handler->keys.begin(), handler->keys.end(), key) == handler->keys.end()) {
        std::string known = "at, action, comment";
        for (const auto& k : handler->keys) known += ", " + k;
        error(fmt::format("unknown key \"{}\" (known: {})", key, known));
        ok = false;
      }
    }
    try {
      // Checks the fields and builds the closure. Nothing touches the world yet, as prepare
      // receives only the JSON.
      action.run = handler->prepare(a);
    } catch (const ScriptError& e) {
      error(e.what());
      ok = false;
    }
    if (ok) script.actions.push_back(std::move(action));
  }
  // One bad action rejects the whole script; the good ones are never returned on their own.
  if (!errors.empty()) {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "\n") + e;
    throw ScriptError(all);
  }
  // Has to be stable, so that actions with equal times keep their file order. Times 2, 0, 2 are
  // played as actions 1, 0 and 2 of the file, counted from 0 in the order 1, 0, 2, and each keeps
  // its file index for messages.
  std::stable_sort(script.actions.begin(), script.actions.end(),
                   [](const ScriptAction& x, const ScriptAction& y) { return x.at < y.at; });
  return script;
}

// ---------------------------------------------------------------- context

SceneNode& ScriptContext::find_node(std::string_view name) const {
  // A slash makes the text a path and nothing else: if the path leads nowhere, there is no second
  // try by name. A text without a slash is always looked up as a name.
  if (name.find('/') != std::string_view::npos) {
    if (SceneNode* n = world.find_path(name); n && !n->destroyed()) return *n;
    throw ScriptError(fmt::format("no node at the path \"{}\"", name));
  }
  if (SceneNode* n = world.find(name)) return *n;
  if (SceneNode* n = world.find_any(name)) return *n;
  throw ScriptError(fmt::format("no node named \"{}\"", name));
}

XrRig& ScriptContext::find_rig(const std::optional<std::string>& node) const {
  // A rig asked for by node must be on that node. The scene-wide search is not used as a fallback,
  // so a wrong name cannot move another rig.
  if (node) {
    XrRig* r = find_node(*node).get_component<XrRig>();
    if (!r) throw ScriptError(fmt::format("the node \"{}\" has no XrRig component", *node));
    return *r;
  }
  XrRig* r = world.find_component<XrRig>();
  if (!r) r = world.find_component<XrRig>(true);
  if (!r) throw ScriptError("the scene has no XR rig (a node with an XrRig component)");
  return *r;
}

// The player's side of ScriptContext: it gives a running action access to the player's script and
// step list. The player sets current before each run, and action() depends on it.
class ScriptPlayer::Context : public ScriptContext {
 public:
  Context(ScriptPlayer& player, World& w, const Registry& r, input::Keyboard* k)
      : ScriptContext(w, r, k), player_(player) {}
  const ScriptAction& action() const override { return player_.script_.actions[current]; }
  void run_each_frame(std::string key, std::function<bool()> step) override {
    auto& steps = player_.steps_;
    // The older step goes before the new one runs, so a jump with duration 0 still ends a slow
    // move of the same node although it is never stored itself.
    steps.erase(std::remove_if(steps.begin(), steps.end(), [&](const Step& s) { return s.key == key; }), steps.end());
    // The first call happens within the action, so a move takes effect in the frame it is due. If
    // it throws, the exception passes through the action and fails the script.
    if (step()) steps.push_back(Step{std::move(key), current, std::move(step)});
  }
  std::size_t current = 0;

 private:
  ScriptPlayer& player_;
};

// ---------------------------------------------------------------- player

ScriptPlayer::ScriptPlayer(TraineeScript script, World& world, const Registry& registry, input::Keyboard* keyboard)
    : script_(std::move(script)),
      world_(world),
      context_(std::make_unique<Context>(*this, world, registry, keyboard)) {}

// Defined here, where Context is a complete type, because the unique_ptr has to delete it and the
// header only declares the class.
ScriptPlayer::~ScriptPlayer() = default;

void ScriptPlayer::add(ScriptAction action) {
  const double now = world_.time();
  if (action.at < now - kTimeEpsilon)
    throw ScriptError(fmt::format("an added action at {} s lies before the scene time {} s", action.at, now));
  // Among the actions still to come, after those due at the same time or earlier: the
  // order a file with the actions in this order is played in. Indices follow positions.
  auto& actions = script_.actions;
  // The search starts at next_, so actions already played keep their places, and so do the indices
  // held by steps. With 1, 2, 2, 3 still waiting, a new action at 2 goes between the second 2 and
  // the 3.
  auto pos = std::upper_bound(actions.begin() + static_cast<std::ptrdiff_t>(next_), actions.end(), action.at,
                              [](double at, const ScriptAction& a) { return at < a.at; });
  pos = actions.insert(pos, std::move(action));
  // The insertion shifts all later actions by one, so their indices are renumbered along with the
  // new one.
  for (auto it = pos; it != actions.end(); ++it) it->index = static_cast<std::size_t>(it - actions.begin());
}

// This does not mean success. When the last action fails, next_ is already past it and steps_ is
// empty, so callers need failed() as well.
bool ScriptPlayer::finished() const { return next_ >= script_.actions.size() && steps_.empty(); }

void ScriptPlayer::fail(const ScriptAction& action, const std::string& message) {
  // The text is never empty, because the format itself adds characters. failed() relies on this
  // and has no flag of its own.
  failure_ = fmt::format("{}: actions[{}] ({}): {}", script_.file, action.index, action.name, message);
  steps_.clear();
  world_.log().error(failure_);
  world_.request_quit();
}

void ScriptPlayer::frame_begin() {
  if (failed()) return;
  // Steps under way (moves along a path) first, then the actions that are due.
  const auto steps = steps_;
  for (const auto& s : steps) {
    try {
      if (!s.step())
        steps_.erase(std::remove_if(steps_.begin(), steps_.end(), [&](const Step& x) { return x.key == s.key; }),
                     steps_.end());
    } catch (const std::exception& e) {
      return fail(script_.actions[s.action], e.what());
    }
  }
  const double now = world_.time();
  // A long frame catches up in order: at scene time 1.0, waiting actions at 0.5, 0.9 and 1.0 all
  // run in this one call.
  while (next_ < script_.actions.size() && script_.actions[next_].at <= now + kTimeEpsilon) {
    context_->current = next_;
    // The cursor moves on before the action runs, so actions_done() includes an action that fails.
    const ScriptAction& a = script_.actions[next_++];
    // Traced before the run, so a failing action appears in the trace too. The fields are copied
    // just when tracing is on.
    if (world_.tracing()) {
      json data = a.fields;
      data["index"] = a.index;
      world_.trace("script", std::move(data));
    }
    try {
      a.run(*context_);
    } catch (const std::exception& e) {
      return fail(a, e.what());
    }
  }
}

}  // namespace rehabvr::host::runner
