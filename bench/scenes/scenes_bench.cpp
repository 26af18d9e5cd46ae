// The bundled regression cases (`rehabvr test scenes/`) at -j 1, 2, 4, 8 and 15: the
// wall time of the whole suite (the benchmark's time) and, as counters, the sum of the
// cases' wall times and the speed-up over -j 1 measured in the same process. The goal:
// the suite in under 2 s of wall time on 15 cores, and -j N within 1.5x of the ideal
// (wall(-j 1) / min(N, cases, cores), at least the slowest case). Run under `taskset -c 0,1` for two cores.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace {

struct SuiteTimes {
  double wall = 0, sum = 0;
  double longest = 0;  // the slowest case: no -j makes the suite shorter than it
  int cases = 0;
};

// Runs the suite once and reads its total line: "9 cases: 9 passed, 0 failed (wall
// 0.61 s, sum of the cases 2.30 s, -j 15)".
SuiteTimes run_suite(int jobs) {
  const std::string command = fmt::format("'{}' test '{}' -j {} 2>&1", REHABVR_EXE, REHABVR_SCENES_DIR, jobs);
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run rehabvr test");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  const std::regex total(R"((\d+) cases?: \d+ passed, (\d+) failed \(wall ([0-9.]+) s, sum of the cases ([0-9.]+) s)");
  std::smatch m;
  if (status != 0 || !std::regex_search(out, m, total)) throw std::runtime_error("the suite failed:\n" + out);
  SuiteTimes t{std::stod(m[3]), std::stod(m[4]), 0, std::stoi(m[1])};
  const std::regex line(R"(wall ([0-9.]+) s\)\n)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    t.longest = std::max(t.longest, std::stod((*it)[1]));
  return t;
}

// The -j 1 run, the best of three (the machine may be shared), measured once.
const SuiteTimes& serial() {
  static const SuiteTimes best = [] {
    SuiteTimes b = run_suite(1);
    for (int i = 0; i < 2; ++i)
      if (SuiteTimes t = run_suite(1); t.wall < b.wall) b = t;
    return b;
  }();
  return best;
}

void BM_BundledSuite(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  SuiteTimes t;
  double best = 1e300;
  for (auto _ : state) {
    const SuiteTimes run = run_suite(jobs);
    state.SetIterationTime(run.wall);
    if (run.wall < best) {
      best = run.wall;
      t = run;
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  const int cores = CPU_COUNT(&set);
  // Ideal: the serial time spread over the cases run at once, but never under the
  // slowest case. The counters are of the best iteration.
  const double ideal = std::max(serial().wall / std::min({jobs, t.cases, cores}), serial().longest);
  state.counters["cases"] = t.cases;
  state.counters["cores"] = cores;
  state.counters["best_wall_s"] = t.wall;
  state.counters["sum_of_cases_s"] = t.sum;
  state.counters["serial_wall_s"] = serial().wall;
  state.counters["longest_case_s"] = serial().longest;
  state.counters["wall_over_ideal"] = t.wall / ideal;
}
BENCHMARK(BM_BundledSuite)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
