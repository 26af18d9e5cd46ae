// `rehabvr snapshot SCENE --at SECONDS --out FILE.png`: runs a scene headless up to a
// scene time and writes what a camera sees as a PNG (host/render/snapshot does the work).
#include "commands.hpp"

#include "cli_support.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/render/renderer.hpp"
#include "host/render/snapshot.hpp"

namespace rehabvr::cli {

namespace {

struct SnapshotArgs {
  std::string scene;
  std::string scenes = default_scenes_dir();
  std::string script;
  std::string launch;
  double at = 0;
  std::string out;
  int width = 854;
  int height = 480;
  std::string camera;
  double fps = 72;
};

[[noreturn]] void bad_input(const std::string& message) {
  std::fprintf(stderr, "rehabvr snapshot: %s\n", message.c_str());
  throw CLI::RuntimeError(kExitBadInput);
}

int snapshot(const SnapshotArgs& a, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    bad_input("unexpected arguments: " + list + " (see rehabvr snapshot --help)");
  }
  if (a.scene.empty()) bad_input("no scene given (rehabvr snapshot SCENE --at SECONDS --out FILE.png)");
  const SceneArg scene = resolve_scene(a.scene, a.scenes);
  if (scene.directory.empty()) bad_input("no scene directory: give --scenes DIR or set REHABVR_SCENES");
  host::render::SnapshotOptions o;
  o.run.scene = scene.name;
  o.run.scenes_dir = scene.directory;
  o.run.script_file = a.script;
  o.run.launch_file = a.launch;
  o.run.fps = a.fps;
  // Taking a picture files nothing: no request leaves, no outbox is read or written.
  o.run.offline = true;
  o.at = a.at;
  if (a.out.empty()) bad_input("no --out FILE.png given");
  o.out = a.out;
  o.width = a.width;
  o.height = a.height;
  o.camera_node = a.camera;
  host::Registry registry;
  register_all_components(registry);
  return host::render::take_snapshot(registry, std::move(o), std::cout, std::cerr);
}

}  // namespace

void add_snapshot_command(CLI::App& app) {
  auto args = std::make_shared<SnapshotArgs>();
  auto* cmd =
      app.add_subcommand("snapshot", "Run a scene headless up to a scene time and write what a camera sees as PNG");
  cmd->footer(
      "The scene runs as with `rehabvr run` (same SCENE, --scenes, --script, --launch, --fps) up to the last frame at\n"
      "or before --at; then the camera (default: the XR rig's centre eye) renders one picture.\n" +
      exit_status_help("written", "other failures (rendering not available, the file cannot be written)",
                       "bad input (option, scene, script, launch record, camera node)") +
      "\nSee docs/rendering.md.");
  cmd->allow_extras();
  cmd->add_option("SCENE", args->scene,
                  "Scene name (a scene file of the scene directory, without .json) or the path of a scene file")
      ->type_name("SCENE");
  cmd->add_option("--scenes", args->scenes, default_scenes_help())->type_name("DIR");
  cmd->add_option("--script", args->script, "Trainee script (JSON) played over the run")->type_name("FILE");
  cmd->add_option("--launch", args->launch, "Launch record file: its text becomes the intent extra \"vr-medical-data\"")
      ->type_name("FILE");
  cmd->add_option("--at", args->at, "Scene time of the picture (seconds)")
      ->type_name("SECONDS")
      ->required()
      ->check(finite_at_least(0, "a scene time of 0 or more seconds"));
  cmd->add_option("--out", args->out, "PNG file to write")->type_name("FILE.png")->required();
  const auto side = whole_number(1, host::render::kMaxPictureSide, "a whole number of pixels");
  cmd->add_option("--width", args->width, "Picture width in pixels")
      ->type_name("W")
      ->capture_default_str()
      ->check(side);
  cmd->add_option("--height", args->height, "Picture height in pixels")
      ->type_name("H")
      ->capture_default_str()
      ->check(side);
  cmd->add_option("--camera", args->camera, "Node seen from (name or path); default the XR rig's centre eye")
      ->type_name("NODE");
  cmd->add_option("--fps", args->fps, "Frames per second of scene time")
      ->type_name("N")
      ->capture_default_str()
      ->check(finite_above(0, "a number of frames per second above 0"));
  cmd->callback([args, cmd] { run_subcommand("snapshot", [&] { return snapshot(*args, cmd->remaining()); }); });
}

}  // namespace rehabvr::cli
