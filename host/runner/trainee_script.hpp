#pragma once
// The trainee script: a timeline of what the trainee does, read from a JSON file
// (docs/runner.md) and played by the runner in the frame-begin phase of every frame.
//
//   {"description": "...",
//    "actions": [
//      {"at": 0.0, "action": "head", "position": [0, 1.6, 0], "rotation": [0, 90, 0]},
//      {"at": 0.5, "action": "move", "node": "Finger2", "to": [0, 1, 0.5], "duration": 1.0},
//      {"at": 3.0, "action": "quit"}]}
//
// Every kind of action is one entry of an ActionTable: its keys and a function that
// checks an action when the script is read and returns what carries it out. Later
// kinds of input (voice, stream) add entries to the table.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/math.hpp"

namespace rehabvr::host {
class World;
class Registry;
class SceneNode;
class XrRig;
namespace input {
class Keyboard;
}
}  // namespace rehabvr::host

namespace rehabvr::host::runner {

// A script that cannot be read or an action that cannot be carried out. what() names
// the file and the action ("trainee.json: actions[3] (move): no node named \"Finger9\"").
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptContext;
// Carries out one action (in the frame-begin phase of the frame it is due in). Throws
// ScriptError (or another exception) when it cannot.
using ActionRun = std::function<void(ScriptContext&)>;

struct ActionHandler {
  // The action's own keys (besides "at", "action" and "comment"); any other key is an error.
  std::vector<std::string> keys;
  // Checks the action as written and returns what carries it out. Throws ScriptError
  // with the message (without file and index: the reader adds them).
  std::function<ActionRun(const nlohmann::json& action)> prepare;
};

class ActionTable {
 public:
  // The trainee's actions: head, look, move, hand, focus, key, call, quit, grip, carry.
  static ActionTable standard();

  // Adds (or replaces) the handler of an action name.
  void add(std::string name, ActionHandler handler);
  const ActionHandler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, ActionHandler, std::less<>> handlers_;
};

struct ScriptAction {
  std::size_t index = 0;  // position in the file's "actions" array
  double at = 0.0;        // scene time at which it is carried out
  std::string name;       // the action's kind ("move", ...)
  nlohmann::json fields;  // the action as written
  ActionRun run;
};

struct TraineeScript {
  std::string file;                   // names the script in errors
  std::vector<ScriptAction> actions;  // in order of time, then of the file
};

// Reads a script. Throws ScriptError listing every error found, one per line.
TraineeScript read_script(const std::string& path, const ActionTable& table);
TraineeScript parse_script(const std::string& text, const std::string& file_label, const ActionTable& table);

// What a running action reaches.
class ScriptContext {
 public:
  World& world;
  const Registry& registry;
  input::Keyboard* keyboard;  // null when no keyboard is attached

  ScriptContext(World& w, const Registry& r, input::Keyboard* k) : world(w), registry(r), keyboard(k) {}
  virtual ~ScriptContext() = default;

  // The action being carried out.
  virtual const ScriptAction& action() const = 0;
  // Runs `step` now and then at the start of every later frame while it returns true.
  // A newer step with the same key replaces the older one (a new move of a node ends
  // the move under way). A step that throws fails the script like its action would.
  virtual void run_each_frame(std::string key, std::function<bool()> step) = 0;

  // A node by path ("Root/Child", when the text has a '/') or by name, scene-wide
  // (active nodes first); throws ScriptError when there is none.
  SceneNode& find_node(std::string_view name_or_path) const;
  // The XR rig on the node `node` (find_node) when given, else the scene's rig (active
  // ones first); throws ScriptError when there is none.
  XrRig& find_rig(const std::optional<std::string>& node) const;
};

// Plays a script: add frame_begin() to the world's frame-begin phase.
class ScriptPlayer {
 public:
  ScriptPlayer(TraineeScript script, World& world, const Registry& registry, input::Keyboard* keyboard);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // Carries out the steps under way, then the actions due at the frame's scene time.
  // An action that fails is logged as an error, the script stops and quit is requested.
  void frame_begin();

  // Adds an action while the script plays (a person playing the scene): it is carried
  // out when due like one read from a file, after the others due at the same time. Its
  // time must not lie before the scene time; indices stay the actions' positions, so a
  // file of actions() in order plays the same.
  void add(ScriptAction action);
  const std::vector<ScriptAction>& actions() const { return script_.actions; }

  bool failed() const { return !failure_.empty(); }
  // "FILE: actions[N] (name): message" of the action that failed.
  const std::string& failure() const { return failure_; }
  // Every action carried out and no step under way.
  bool finished() const;
  std::size_t actions_done() const { return next_; }

 private:
  class Context;
  struct Step {
    std::string key;
    std::size_t action;  // index into the script's actions (which may grow)
    std::function<bool()> step;
  };
  void fail(const ScriptAction& action, const std::string& message);

  TraineeScript script_;
  World& world_;
  std::unique_ptr<Context> context_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::string failure_;
};

}  // namespace rehabvr::host::runner
