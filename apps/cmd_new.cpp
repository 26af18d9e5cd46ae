// `rehabvr new NAME [--dir DIR] [--runner elementstep|linear]`: writes the skeleton of a
// training scene that checks, runs and reports: DIR/NAME.json with the XR rig (head,
// hands, finger tips), the platform node, a runner with one element of one step (or one
// entry), the mistake counter, "RecenterStart", the fade sphere and a trigger volume
// that completes the step; DIR/NAME/trainee.json, which turns the head to the work area
// and touches the volume; DIR/NAME/launch.json, which sends the report to
// `rehabvr receive` on its default port.
#include "commands.hpp"

#include "cli_support.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace rehabvr::cli {

namespace {

namespace fs = std::filesystem;

// The parts both runners share. @NAME@ is the scene's name; @RUNNER@ the runner's
// node; @VOLUME@ the target volume's hook; @FINGERS@ the runner's finger colliders.
constexpr std::string_view kRig = R"(    {"name": "CameraRig", "components": [{"type": "XrRig"}],
     "children": [
       {"name": "TrackingSpace", "children": [
         {"name": "CenterEyeAnchor", "position": [0, 1.6, 0],
          "components": [
            {"type": "Camera"},
            {"type": "StreamingSendTest", "Camera": "CameraRig/TrackingSpace/CenterEyeAnchor"}
          ],
          "children": [
            {"name": "FadeSphere",
             "components": [
               {"type": "MeshRenderer", "mesh": "Sphere", "size": [0.6, 0.6, 0.6], "sharedMaterial": {"color": [0, 0, 0, 0]}},
               {"type": "Koule_anim", "cas": 1.8}
             ]}
          ]},
         {"name": "RightHand", "position": [0.2, 1.2, 0.3],
          "components": [{"type": "XrHand", "hand": "Right"},
                         {"type": "MeshRenderer", "mesh": "Box", "size": [0.07, 0.025, 0.08], "sharedMaterial": {"color": [0.9, 0.8, 0.7, 1]}}],
          "children": [
            {"name": "Finger1", "tag": "Hand", "position": [-0.06, 0, 0.06],
             "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]},
            {"name": "Finger2", "tag": "Hand", "position": [0, 0, 0.1],
             "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]}
          ]},
         {"name": "LeftHand", "position": [-0.2, 1.2, 0.3],
          "components": [{"type": "XrHand", "hand": "Left"},
                         {"type": "MeshRenderer", "mesh": "Box", "size": [0.07, 0.025, 0.08], "sharedMaterial": {"color": [0.9, 0.8, 0.7, 1]}}],
          "children": [
            {"name": "Finger3", "tag": "Hand", "position": [0.06, 0, 0.06],
             "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]},
            {"name": "Finger4", "tag": "Hand", "position": [0, 0, 0.1],
             "components": [{"type": "Collider", "shape": "Sphere", "radius": 0.01}]}
          ]}
       ]}
     ]},
    {"name": "Platform",
     "components": [
       {"type": "RestCommunication", "reportToLabel": true, "TmErrory": {"node": "Platform/RequestLabel", "component": "TextLabel"}},
       {"type": "GameManager",
        "DebugText": {"node": "Platform/DebugLabel", "component": "TextLabel"},
        "ErrorText": {"node": "Platform/ErrorLabel", "component": "TextLabel"}}
     ],
     "children": [
       {"name": "RequestLabel", "position": [0, 2.2, 2], "components": [{"type": "TextLabel"}]},
       {"name": "DebugLabel", "position": [0, 2.0, 2], "components": [{"type": "TextLabel"}]},
       {"name": "ErrorLabel", "position": [0, 1.8, 2], "components": [{"type": "TextLabel", "color": [1, 0.2, 0.2, 1]}]}
     ]},
    {"name": "Minigames",
     "components": [{"type": "MinigameManager", "minigames": {}, "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"}}]},
    {"name": "Mistakes",
     "components": [
       {"type": "MistakesManager", "sceneName": "@NAME@",
        "minigameMan": {"node": "Minigames", "component": "MinigameManager"},
        "mistakes": [{"mistakeName": "TouchTarget", "mistakeMaxCount": 0, "displayName": "The target was not touched"}]}
     ]},
    {"name": "RecenterStart",
     "components": [{"type": "Recenter_CameraUplneNovy", "degree": 0,
                     "m_RigComponent": {"node": "CameraRig", "component": "XrRig"},
                     "koule": {"node": "CameraRig/TrackingSpace/CenterEyeAnchor/FadeSphere", "component": "Koule_anim"}}]},
    {"name": "WorkArea",
     "children": [
       {"name": "Floor", "components": [{"type": "MeshRenderer", "mesh": "Plane", "size": [8, 1, 8], "sharedMaterial": {"color": [0.5, 0.5, 0.55, 1]}}]},
       {"name": "Table", "position": [0, 0.45, 0.5],
        "components": [{"type": "MeshRenderer", "mesh": "Box", "size": [1.0, 0.9, 0.5], "sharedMaterial": {"color": [0.6, 0.45, 0.3, 1]}}]},
       {"name": "Target", "position": [0, 1.0, 0.5],
        "components": [
          {"type": "MeshRenderer", "mesh": "Box", "size": [0.1, 0.1, 0.1], "sharedMaterial": {"color": [0.2, 0.5, 0.9, 1]}},
          {"type": "Collider", "shape": "Box", "size": [0.1, 0.1, 0.1], "isTrigger": true@COLLIDER@},
          {"type": "StepController", "eventik": [@VOLUME@]}
        ],
        "children": [
          {"name": "HighLight", "active": false,
           "components": [{"type": "MeshRenderer", "mesh": "Sphere", "size": [0.16, 0.16, 0.16], "sharedMaterial": {"color": [1, 0.9, 0.2, 0.4]}}]}
        ]}
     ]},
)";

// Replaces @FINGERS@ in either runner. The paths follow the node tree in kRig, two finger tips on
// each hand, so renaming or moving a finger there means changing it here too.
constexpr std::string_view kFingers = R"([
          {"node": "CameraRig/TrackingSpace/RightHand/Finger1", "component": "Collider"},
          {"node": "CameraRig/TrackingSpace/RightHand/Finger2", "component": "Collider"},
          {"node": "CameraRig/TrackingSpace/LeftHand/Finger3", "component": "Collider"},
          {"node": "CameraRig/TrackingSpace/LeftHand/Finger4", "component": "Collider"}
        ])";

// Put after kRig, whose last node ends with a comma, so this node closes the list and must not end
// with one. The element's mainEvent shows the highlight and the step's subEvent hides it again.
// The step's name, TouchTarget, is also the argument in kElementStepVolume and the mistakeName in
// kRig; the three have to stay the same.
constexpr std::string_view kElementStepRunner = R"(    {"name": "Progress_Manager",
     "components": [
       {"type": "AudioSource"},
       {"type": "ProgressManagerTesting",
        "audioSource": {"node": "Progress_Manager", "component": "AudioSource"},
        "GM": "Platform",
        "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"},
        "minigameManager": {"node": "Minigames", "component": "MinigameManager"},
        "firstRecenter": {"node": "RecenterStart", "component": "Recenter_CameraUplneNovy"},
        "FingerColliders": @FINGERS@,
        "startClipCZE": {"name": "start-cs", "length": 1.0},
        "startClipENG": {"name": "start-en", "length": 1.0},
        "startClipDE": {"name": "start-de", "length": 1.0},
        "startClipUA": {"name": "start-ua", "length": 1.0},
        "finalClipCZE": {"name": "final-cs", "length": 1.0},
        "finalClipENG": {"name": "final-en", "length": 1.0},
        "finalClipDE": {"name": "final-de", "length": 1.0},
        "finalClipUA": {"name": "final-ua", "length": 1.0},
        "mainKroky": [
          {"name": "Element 1", "index": 0, "mandatoryOrder": false,
           "mainEvent": [{"target": "WorkArea/Target/HighLight", "operation": "SetActive", "arg": true}],
           "steps": [
             {"name": "TouchTarget", "DelayToNext": 0.5,
              "subEvent": [{"target": "WorkArea/Target/HighLight", "operation": "SetActive", "arg": false}]}
           ]}
        ]}
     ]}
)";

// Takes the same place as kElementStepRunner and, like it, ends without a comma. The entry lists
// the target's collider, which @COLLIDER@ writes as disabled, so that the volume is on only while
// the trainee may act. Here the entryEvent tells the mistake counter by name that TouchTarget was
// done, so that name must match the mistakeName in kRig.
constexpr std::string_view kLinearRunner = R"(    {"name": "Audio", "components": [{"type": "AudioSource"}]},
    {"name": "Progress_Manager",
     "components": [
       {"type": "ProgressManager",
        "audioGO": "Audio",
        "successSound": {"name": "success", "length": 0.5},
        "FingerColliders": @FINGERS@,
        "firstRecenter": {"node": "RecenterStart", "component": "Recenter_CameraUplneNovy"},
        "finalClipCZE": {"name": "final-cs", "length": 1.0},
        "finalClipENG": {"name": "final-en", "length": 1.0},
        "finalClipDE": {"name": "final-de", "length": 1.0},
        "finalClipUA": {"name": "final-ua", "length": 1.0},
        "GM": "Platform",
        "RestComun": {"node": "Platform", "component": "RestCommunication"},
        "mistakeManager": {"node": "Mistakes", "component": "MistakesManager"},
        "minigameManager": {"node": "Minigames", "component": "MinigameManager"},
        "progress": [
          {"name": "TouchTarget", "DelayToNext": 0.5, "playSuccess": false,
           "clipCZE": {"name": "touch-cs", "length": 1.0}, "clipENG": {"name": "touch-en", "length": 1.0},
           "clipDE": {"name": "touch-de", "length": 1.0}, "clipUA": {"name": "touch-ua", "length": 1.0},
           "colliders": [{"node": "WorkArea/Target", "component": "Collider"}],
           "Highlights": ["WorkArea/Target/HighLight"],
           "bools": [false],
           "entryEvent": [{"target": "Mistakes", "component": "MistakesManager", "operation": "MistakeWasntMissed", "arg": "TouchTarget"}]}
        ]}
     ]}
)";

// Replaces @VOLUME@ in the target's StepController for the element/step runner. The step is
// addressed by name.
constexpr std::string_view kElementStepVolume =
    R"({"target": "Progress_Manager", "component": "ProgressManagerTesting", "operation": "StepComplete", "arg": "TouchTarget"})";
// The linear counterpart addresses the entry by number: 0 is the first item of the progress list
// in kLinearRunner.
constexpr std::string_view kLinearVolume =
    R"({"target": "Progress_Manager", "component": "ProgressManager", "operation": "True", "arg": 0})";

// The target is a box of side 0.1 centred at height 1.0, so it reaches from 0.95 to 1.05. The
// finger tip waits above it at 1.2, moves to the centre from 2.0 s to 2.3 s and returns from 2.6 s
// to its place under the hand, the same [0, 0, 0.1] that kRig gives Finger2. The dip begins after
// 2 s because the instruction clip of 1 s has to end first. If clip lengths, the target or the
// finger move, these numbers have to follow.
constexpr std::string_view kTrainee = R"({
  "description": "Trainee for @NAME@.json (rehabvr run @NAME@ --scenes @DIR@ --script @DIR@/@NAME@/trainee.json --launch @DIR@/@NAME@/launch.json, with rehabvr receive listening). The head turns to the work area; once the @WHAT@ has started (its 1 s instruction has ended) the right index finger tip (Finger2) dips into the target volume, which completes @STEP@. The final clip (1 s) plays; the report and the finished notice leave @END@ s after it starts. The run quits at 14 s.",
  "actions": [
    {"at": 0.0, "action": "look", "node": "WorkArea/Target", "comment": "the eye looks straight ahead by default: turn it to the work area"},
    {"at": 1.5, "action": "move", "node": "Finger2", "to": [0, 1.2, 0.5], "duration": 0.3, "comment": "above the target"},
    {"at": 2.0, "action": "move", "node": "Finger2", "to": [0, 1.0, 0.5], "duration": 0.3, "comment": "into the target volume: @HOOK@"},
    {"at": 2.6, "action": "move", "node": "Finger2", "space": "parent", "to": [0, 0, 0.1], "duration": 0.3, "comment": "back to its place on the hand"},
    {"at": 14.0, "action": "quit"}
  ]
}
)";

// Only @NAME@ varies: a scene called Reach gets the session Reach-0001. The three URLs use the
// port on which rehabvr receive listens by default, so the printed commands work together without
// further options.
constexpr std::string_view kLaunch = R"({
  "sessionId": "@NAME@-0001",
  "reportsUrl": "http://127.0.0.1:8765/reports",
  "sessionUrl": "http://127.0.0.1:8765/session",
  "finishedUrl": "http://127.0.0.1:8765/finished",
  "scene": "@NAME@",
  "side": "right",
  "position": "sitting",
  "lang": "en-US",
  "diagnosis": "",
  "difficulty": "easy",
  "runTime": "10min"
}
)";

// Applies the pairs in order, each to the whole text, and goes on searching after the inserted
// value, so a value that contains its own key does not loop. An empty value, as @COLLIDER@ has for
// the element/step runner, simply removes the placeholder. Placeholders inside an inserted value
// are filled only by pairs that come later in the list. Keys must not be empty, since an empty key
// would match for ever.
std::string replaced(std::string_view text, const std::vector<std::pair<std::string, std::string>>& subs) {
  std::string out(text);
  for (const auto& [key, value] : subs)
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  return out;
}

// A text as it stands inside a JSON string (without the quotes).
std::string json_text(const std::string& s) {
  // dump() escapes the text and puts it in quotes, which are then cut off: a\b becomes a\\b. It
  // throws if the text is not valid UTF-8.
  const std::string quoted = nlohmann::json(s).dump();
  return quoted.substr(1, quoted.size() - 2);
}

// The defaults write an element/step scene into the current directory. The name has none and is
// required on the command line.
struct NewArgs {
  std::string name;
  std::string dir = ".";
  std::string runner = "elementstep";
};

// Works in a fixed order: check the arguments, look for existing files, make the directory, build
// the texts, write them. Whatever can be refused as bad input is refused before anything is
// created on disk. Returns the exit status.
int make_scene(const NewArgs& a, const std::vector<std::string>& extras) {
  // The command allows extra arguments so that they end up here and are reported in one message
  // with the bad input status. For the extras a and b the list reads "a b".
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    std::fprintf(stderr, "rehabvr new: unexpected arguments: %s (see rehabvr new --help)\n", list.c_str());
    return kExitBadInput;
  }
  // The name becomes a file name, a node-free scene name and a JSON text: letters,
  // digits, '_' and '-' only.
  const bool plain = !a.name.empty() && a.name.size() <= 100 &&
                     a.name.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                         "0123456789_-") == std::string::npos;
  // plain is tested first, so name[0] is looked at only when the name is not empty. A leading '-'
  // is refused because the name is passed as an argument in the commands printed below, where it
  // would read as an option.
  if (!plain || a.name[0] == '-') {
    std::fprintf(stderr,
                 "rehabvr new: \"%s\" is not a scene name (letters, digits, '_' and '-', not starting with '-')\n",
                 a.name.c_str());
    return kExitBadInput;
  }
  const bool linear = a.runner == "linear";
  const fs::path dir(a.dir);
  const fs::path scene = dir / (a.name + ".json");
  const fs::path assets = dir / a.name;
  const fs::path trainee = assets / "trainee.json", launch = assets / "launch.json";
  std::error_code ec;
  // All three paths are looked at before the first write, so an existing scene is never partly
  // replaced. If a path cannot be examined, exists() returns false without throwing, and the
  // trouble shows up in the directory or write step instead.
  for (const auto& p : {scene, trainee, launch})
    if (fs::exists(p, ec)) {
      std::fprintf(stderr, "rehabvr new: %s exists already; nothing was written\n", p.string().c_str());
      return kExitBadInput;
    }
  // Makes the scene directory as well when it is missing, since assets lies inside it. A directory
  // that exists already is not an error, and ec is cleared on success, so nothing left over from
  // the checks above is mistaken for a failure here.
  fs::create_directories(assets, ec);
  if (ec) {
    std::fprintf(stderr, "rehabvr new: cannot make the directory %s: %s\n", assets.string().c_str(),
                 ec.message().c_str());
    return kExitFailure;
  }
  // This goes unescaped between the quotes of a JSON string, so it must not contain quotes,
  // backslashes or line breaks. The delays it names, 6 s for linear and 5 s for element/step, are
  // repeated in @END@ below.
  const std::string description =
      linear ? "@NAME@: a scene made by rehabvr new, run by the linear runner (ProgressManager on Progress_Manager). "
               "One entry: its instruction plays, then the target's trigger volume (on only while the trainee may "
               "act) completes it through True(0) and tells the mistake counter the step was done. The closing clip "
               "plays and 6 s later the report and the finished notice go to the launch record's URLs. The trainee "
               "is @NAME@/trainee.json."
             : "@NAME@: a scene made by rehabvr new, run by the element/step runner (ProgressManagerTesting on "
               "Progress_Manager). One element of one step, TouchTarget: the target's trigger volume completes it "
               "through StepComplete. After the start clip the element starts and shows the target's highlight; "
               "the step hides it and closes the element; the final clip plays and 5 s later the report and the "
               "finished notice go to the launch record's URLs. The trainee is @NAME@/trainee.json.";
  // The values are pasted into JSON as they stand. @COLLIDER@ follows another field, so it brings
  // its own leading comma. @HOOK@ and @DIR@ land inside strings: the first has its quotes escaped
  // by hand, the second goes through json_text. The name needs no escaping, because the check
  // above allows only letters, digits, '_' and '-'.
  const std::vector<std::pair<std::string, std::string>> subs = {
      {"@COLLIDER@", linear ? ", \"enabled\": false" : ""},
      {"@VOLUME@", std::string(linear ? kLinearVolume : kElementStepVolume)},
      {"@FINGERS@", std::string(kFingers)},
      {"@WHAT@", linear ? "entry" : "element"},
      {"@STEP@", linear ? "the entry (True(0))" : "the step TouchTarget (StepComplete)"},
      {"@HOOK@",
       linear ? "the StepController calls True(0)" : "the StepController calls StepComplete(\\\"TouchTarget\\\")"},
      {"@END@", linear ? "6" : "5"},
      {"@DIR@", json_text(dir.string())},
      {"@NAME@", a.name},
  };
  // Rig and runner are joined before the replacement, so that the @FINGERS@ in the runner's text
  // is filled in the same pass as the placeholders in the rig and the description.
  const std::string scene_text =
      replaced("{\n  \"description\": \"" + description + "\",\n  \"nodes\": [\n" + std::string(kRig) +
                   std::string(linear ? kLinearRunner : kElementStepRunner) + "  ]\n}\n",
               subs);
  const std::pair<fs::path, std::string> files[] = {
      {scene, scene_text}, {trainee, replaced(kTrainee, subs)}, {launch, replaced(kLaunch, subs)}};
  for (const auto& [path, text] : files) {
    // Binary mode writes the line ends as they are, so the files have the same bytes on every
    // platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the test that follows also catches an error that appears only
    // then, such as a full disk. A file that could not be opened ends in the same branch, because
    // the stream has already failed.
    out.close();
    if (!out) {
      std::fprintf(stderr, "rehabvr new: cannot write %s\n", path.string().c_str());
      return kExitFailure;
    }
    std::printf("wrote %s\n", path.string().c_str());
  }
  // Named copies, because the pointers from c_str() handed to printf need strings that live
  // through the call.
  const std::string d = dir.string(), n = a.name;
  // The eleven values after the format fill its %s in order, command by command, so adding an
  // argument to one command means adding its value at the same place. The steps are meant to be
  // run from top to bottom: the receiver is started before the run that sends to it.
  std::printf(
      "Next:\n"
      "  rehabvr check %s\n"
      "  rehabvr receive &\n"
      "  rehabvr run %s --scenes %s --script %s --launch %s\n"
      "  rehabvr demo --scenes %s --scene %s\n"
      "  rehabvr snapshot %s --scenes %s --script %s --at 1 --out %s.png\n",
      scene.string().c_str(), n.c_str(), d.c_str(), trainee.string().c_str(), launch.string().c_str(), d.c_str(),
      n.c_str(), n.c_str(), d.c_str(), trainee.string().c_str(), n.c_str());
  return kExitOk;
}

}  // namespace

void add_new_command(CLI::App& app) {
  // Shared with the callback, which runs after this function has returned; the options write into
  // it while the command line is parsed.
  auto args = std::make_shared<NewArgs>();
  auto* cmd = app.add_subcommand("new", "Write the skeleton of a training scene that checks, runs and reports");
  cmd->footer(
      "Writes DIR/NAME.json (the XR rig with head, hands and finger tips, the platform node, the runner with one\n"
      "element of one step, MistakesManager, RecenterStart, the fade sphere and a trigger volume that completes the\n"
      "step), DIR/NAME/trainee.json (turns the head to the work area and touches the volume) and\n"
      "DIR/NAME/launch.json (sends the report to rehabvr receive on port 8765). Nothing is overwritten.\n" +
      exit_status_help("written", "a file or directory cannot be written",
                       "bad arguments, or one of the files exists already") +
      "\nSee docs/authoring.md.");
  // Without this the parser would reject surplus arguments itself, and make_scene could not report
  // them with its own message and status.
  cmd->allow_extras();
  cmd->add_option("NAME", args->name, "Scene name: letters, digits, '_' and '-'")->type_name("NAME")->required();
  cmd->add_option("--dir", args->dir, "Scene directory to write into (made when missing)")
      ->type_name("DIR")
      ->capture_default_str();
  // IsMember limits the value to the two names, which is why make_scene only has to compare with
  // "linear" and can treat the rest as element/step.
  cmd->add_option("--runner", args->runner, "elementstep (ProgressManagerTesting) or linear (ProgressManager)")
      ->type_name("RUNNER")
      ->capture_default_str()
      ->check(CLI::IsMember({"elementstep", "linear"}));
  // cmd is captured as a plain pointer because the surplus arguments are known only after parsing;
  // the app owns the subcommand, so it still exists when the callback runs.
  cmd->callback([args, cmd] { run_subcommand("new", [&] { return make_scene(*args, cmd->remaining()); }); });
}

}  // namespace rehabvr::cli
