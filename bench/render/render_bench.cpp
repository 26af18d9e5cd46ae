// Render + read-back of each bundled scene at 854x480 from the trainee's eye, after the
// scene has run with its trainee script up to a moment with highlights on; beside it an
// empty world (clear + read-back only). Counters: allocations per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "components.hpp"
#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/renderer.hpp"
#include "host/render/snapshot.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "streaming/alloc_counter.hpp"

namespace {

using namespace rehabvr;

constexpr int kWidth = 854, kHeight = 480;

struct BundledScene {
  const char* dir;      // below the scenes directory
  const char* name;
  const char* script;   // below the scene directory
  // Handed to the runner as `until`, so it decides which moment of the scene gets drawn.
  double at;
};

// Draws the world as the caller left it: nothing here steps it, so the timed frames all show the
// same moment.
void render_frames(benchmark::State& state, host::World& world, const host::render::Camera& camera) {
  host::render::Renderer& renderer = host::render::renderer_of(world);
  if (!renderer.available()) {
    state.SkipWithError(renderer.error().c_str());
    return;
  }
  // One buffer serves the warm-up and the timed frames, so storage it gains in the warm-up can be
  // reused.
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 3; ++i) renderer.render(camera, kWidth, kHeight, rgb);  // shaders, uploads
  // Read after the warm-up to keep first-frame allocations out of the figure; the counter spans
  // the whole program, not just the renderer.
  const std::uint64_t before = allocationCount();
  for (auto _ : state) {
    renderer.render(camera, kWidth, kHeight, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  // Averaged over the timed frames: 30 allocations in 10 iterations give 3.
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations()));
}

void BM_EmptyWorld(benchmark::State& state) {
  // Declared before the world, which holds a pointer to it, so it is destroyed after it.
  host::Registry registry;
  register_all_components(registry);
  host::World world(&registry);
  auto& camera = world.create_node("Eye").add_component<host::render::Camera>();
  render_frames(state, world, camera);
}
BENCHMARK(BM_EmptyWorld)->Unit(benchmark::kMillisecond);

void BM_BundledScene(benchmark::State& state, BundledScene scene) {
  host::Registry registry;
  register_all_components(registry);
  // An empty `dir` adds no slash and means the scenes directory itself; "demo" gives
  // <scenes>/demo, and the script path is then appended to that.
  const std::string dir = std::string(REHABVR_SCENES_DIR) + (*scene.dir ? "/" : "") + scene.dir;
  host::runner::RunOptions o;
  o.scene = scene.name;
  o.scenes_dir = dir;
  o.script_file = dir + "/" + scene.script;
  o.until = scene.at;
  host::runner::SessionRunner session(registry, o);
  std::ostringstream log, err;
  // Set before prepare() so that its error text lands in `err` for the skip message.
  session.set_output(log, err);
  if (session.prepare() != 0) {
    state.SkipWithError(("cannot load the scene: " + err.str()).c_str());
    return;
  }
  // Runs the scene to its end outside the timed loop, so simulation cost stays out of the frame
  // time.
  while (session.step()) {
  }
  render_frames(state, session.world(), host::render::snapshot_camera(session.world(), ""));
  // Comes after the rendering, which still uses the session's world and camera.
  session.finish();
}
BENCHMARK_CAPTURE(BM_BundledScene, example, BundledScene{"", "example", "example/trainee.json", 2.9})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BundledScene, WoundDressing,
                  BundledScene{"demo", "WoundDressing", "WoundDressing/trainee.json", 8.0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BundledScene, session, BundledScene{"session", "session", "session/trainee.json", 4.0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
