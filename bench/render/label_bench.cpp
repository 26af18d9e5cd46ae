// A text label of N characters (lines of 100) rendered at 64 x 48: the time per frame
// and the process's peak resident memory after the frames. What the renderer needs
// beside the text itself stays bounded, so the peak grows with the text alone (about
// N bytes), however long it is. Run the sizes in rising order (the peak never falls).
#include <sys/resource.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/registry.hpp"
#include "host/render/camera.hpp"
#include "host/render/register.hpp"
#include "host/render/renderer.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"

namespace {

using namespace rehabvr::host;

void BM_LongLabel(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Registry registry;
  render::register_render_components(registry);
  World world(&registry);
  auto& eye = world.create_node("Eye");
  auto& camera = eye.add_component<render::Camera>();
  auto& label_node = world.create_node("Label");
  label_node.set_position({0, 0, 2});
  auto& label = label_node.add_component<TextLabel>();
  label.size = 0.01f;
  std::string text;
  text.reserve(n + n / 100);
  for (std::size_t i = 0; i < n; ++i) text += (i % 100 == 99) ? '\n' : static_cast<char>('a' + i % 26);
  label.SetText(std::move(text));
  std::vector<std::uint8_t> rgb;
  render::Renderer& renderer = render::renderer_of(world);
  if (!renderer.available()) {
    state.SkipWithError(renderer.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render(camera, 64, 48, rgb));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["text_MB"] = static_cast<double>(label.text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LongLabel)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
