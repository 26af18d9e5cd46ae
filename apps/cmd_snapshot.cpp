// `rehabvr snapshot SCENE --at SECONDS --out FILE.png`: runs a scene headless up to a
// scene time and writes what a camera sees as a PNG (host/render/snapshot does the work).
#include "commands.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/render/renderer.hpp"
#include "host/render/snapshot.hpp"

namespace rehabvr::cli {

namespace {

namespace runner = host::runner;

struct SnapshotArgs {
  std::string scene;
  std::string scenes = REHABVR_SCENES_DIR;
  std::string script;
  std::string launch;
  std::string at;
  std::string out;
  std::string width = "854";
  std::string height = "480";
  std::string camera;
  std::string fps = "72";
};

[[noreturn]] void bad_input(const std::string& message) {
  std::fprintf(stderr, "rehabvr snapshot: %s\n", message.c_str());
  throw CLI::RuntimeError(runner::kExitBadInput);
}

std::optional<double> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

int parse_side(const std::string& name, const std::string& text) {
  const auto v = parse_number(text);
  if (!v || *v != std::floor(*v) || *v < 1 || *v > host::render::kMaxPictureSide)
    bad_input(name + " must be a whole number of pixels from 1 to " + std::to_string(host::render::kMaxPictureSide) +
              ", not \"" + text + "\"");
  return static_cast<int>(*v);
}

int snapshot(const SnapshotArgs& a, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    bad_input("unexpected arguments: " + list + " (see rehabvr snapshot --help)");
  }
  if (a.scene.empty()) bad_input("no scene given (rehabvr snapshot SCENE --at SECONDS --out FILE.png)");
  host::render::SnapshotOptions o;
  o.run.scene = a.scene;
  o.run.scenes_dir = a.scenes;
  o.run.script_file = a.script;
  o.run.launch_file = a.launch;
  const auto fps = parse_number(a.fps);
  if (!fps || *fps <= 0) bad_input("--fps must be a number of frames per second above 0, not \"" + a.fps + "\"");
  o.run.fps = *fps;
  const auto at = parse_number(a.at);
  if (!at || *at < 0) bad_input("--at must be a scene time of 0 or more seconds, not \"" + a.at + "\"");
  o.at = *at;
  if (a.out.empty()) bad_input("no --out FILE.png given");
  o.out = a.out;
  o.width = parse_side("--width", a.width);
  o.height = parse_side("--height", a.height);
  o.camera_node = a.camera;
  host::Registry registry;
  register_all_components(registry);
  return host::render::take_snapshot(registry, std::move(o), std::cout, std::cerr);
}

}  // namespace

void add_snapshot_command(CLI::App& app) {
  auto args = std::make_shared<SnapshotArgs>();
  auto* cmd = app.add_subcommand("snapshot", "Run a scene headless up to a scene time and write what a camera sees as PNG");
  cmd->footer(
      "The scene runs as with `rehabvr run` (same --scenes, --script, --launch, --fps) up to the last frame at\n"
      "or before --at; then the camera (default: the XR rig's centre eye) renders one picture.\n"
      "Exit status: 0 written; 2 bad input (option, scene, script, launch record, camera node); 1 other\n"
      "failures (rendering not available, the file cannot be written). See docs/rendering.md.");
  cmd->allow_extras();
  cmd->add_option("SCENE", args->scene, "Scene name: a scene file of the scene directory, without .json")->type_name("SCENE");
  cmd->add_option("--scenes", args->scenes, "Scene directory")->type_name("DIR")->capture_default_str();
  cmd->add_option("--script", args->script, "Trainee script (JSON) played over the run")->type_name("FILE");
  cmd->add_option("--launch", args->launch, "Launch record file: its text becomes the intent extra \"vr-medical-data\"")->type_name("FILE");
  cmd->add_option("--at", args->at, "Scene time of the picture (seconds)")->type_name("SECONDS")->required();
  cmd->add_option("--out", args->out, "PNG file to write")->type_name("FILE.png")->required();
  cmd->add_option("--width", args->width, "Picture width in pixels")->type_name("W")->capture_default_str();
  cmd->add_option("--height", args->height, "Picture height in pixels")->type_name("H")->capture_default_str();
  cmd->add_option("--camera", args->camera, "Node seen from (name or path); default the XR rig's centre eye")->type_name("NODE");
  cmd->add_option("--fps", args->fps, "Frames per second of scene time")->type_name("N")->capture_default_str();
  cmd->callback([args, cmd] {
    int status = runner::kExitFailure;
    try {
      status = snapshot(*args, cmd->remaining());
    } catch (const CLI::RuntimeError&) {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rehabvr snapshot: %s\n", e.what());
      throw CLI::RuntimeError(runner::kExitFailure);
    }
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace rehabvr::cli
