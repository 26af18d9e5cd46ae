// Classify on 60000 samples (two 620 Hz bursts, as in the tests): the two
// convolutions with a 1001-point window take about 44 million multiply-adds.
//
//   BM_Classify                  what the voice module calls (fastest kernel, the
//                                default number of threads)
//   BM_ClassifyKeptCrew          the same on a crew of the default size kept from
//                                call to call, as the voice module keeps one: calls
//                                in a row, so the helpers are awake (spinning) when
//                                a call comes
//   BM_ClassifyKeptCrewWokenAhead  as the voice module calls it: 50 ms without a
//                                call, the helpers woken 10 ms (a frame) ahead while
//                                the calling thread goes on working, then the call
//   BM_ClassifyKeptCrewAfterIdle the first call after a pause with nobody waking the
//                                helpers ahead: 50 ms without a call before each (no
//                                faster than after seconds), so each call wakes them
//                                itself and waits for them
//   BM_ClassifyThreads/<t>       Classify on the fastest kernel and t threads
//   BM_ClassifyWithKernel/<k>    Classify on kernel k and one thread; "scalar" is
//                                the plain loop, one output at a time summed in
//                                increasing j
//   BM_BandFilter                the band filter alone on the 20000 samples that
//                                Classify filters (the serial part of a call)
//   BM_ConvolveValid/<k>         one 22000-output, 1001-weight convolution alone,
//                                one thread
//   BM_ConvolveValidThreads/<t>  the same on the fastest kernel with t threads
//
// Times are wall-clock (the threaded variants spend CPU on other threads too).
// Before timing, every variant's envelope is checked against the plain loop's
// bit for bit; one that differs is reported as an error instead of a time.
#include "yesno/ButterworthBandPass.hpp"
#include "yesno/Classifier.hpp"
#include "yesno/Convolution.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace YesNoRecognizer;

std::vector<float> TwoBursts() {
  std::vector<float> s(60000, 0.0f);
  const double pi = std::numbers::pi;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    for (auto [t0, t1] : {std::pair{0.15, 0.27}, std::pair{0.35, 0.47}}) {
      if (t >= t0 && t <= t1) {
        const double env = 0.5 - 0.5 * std::cos(2.0 * pi * (t - t0) / (t1 - t0));
        s[i] = static_cast<float>(0.5 * env * std::sin(2.0 * pi * 620.0 * (t - t0)));
      }
    }
  }
  return s;
}

const std::vector<float>& Input() {
  static const std::vector<float> input = TwoBursts();
  return input;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const std::vector<double>& PlainEnvelope() {
  static const std::vector<double> plain = Classifier::Trace(Input(), ConvolutionKernel::Scalar, 1).envelope;
  return plain;
}

void BM_Classify(benchmark::State& state) {
  if (!SameBits(Classifier::Trace(Input()).envelope, PlainEnvelope())) {
    state.SkipWithError("envelope differs from the plain loop's");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Classifier::Classify(Input()));
  }
  state.SetLabel(std::string(KernelName(SelectedConvolutionKernel())) + ", " +
                 std::to_string(DefaultConvolutionThreads()) + " threads");
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClassifyWith(benchmark::State& state, ConvolutionKernel kernel, unsigned threads) {
  if (!SameBits(Classifier::Trace(Input(), kernel, threads).envelope, PlainEnvelope())) {
    state.SkipWithError("envelope differs from the plain loop's");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Classifier::Classify(Input(), kernel, threads));
  }
}

// Whether a crew's classification gives the plain loop's answer (the benchmark is
// skipped with an error when not).
bool AnswersAsThePlainLoop(ConvolutionCrew& crew, benchmark::State& state) {
  if (Classifier::Classify(Input(), crew) == Classifier::Trace(Input(), ConvolutionKernel::Scalar, 1).answer)
    return true;
  state.SkipWithError("answer differs from the plain loop's");
  return false;
}

// Classify on a crew of the default size kept from call to call: its helpers
// wait between calls instead of starting and ending in each.
void BM_ClassifyKeptCrew(benchmark::State& state) {
  ConvolutionCrew crew(DefaultConvolutionThreads());
  if (!AnswersAsThePlainLoop(crew, state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Classifier::Classify(Input(), crew));
  }
  state.SetLabel(std::to_string(crew.size()) + " threads");
}
BENCHMARK(BM_ClassifyKeptCrew)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pause, then the voice module's frame before the stop: it wakes the helpers
// and its thread goes on with the frame (here it spins, as a busy thread would),
// then the next frame's stop classifies.
void BM_ClassifyKeptCrewWokenAhead(benchmark::State& state) {
  ConvolutionCrew crew(DefaultConvolutionThreads());
  if (!AnswersAsThePlainLoop(crew, state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    crew.Wake(std::chrono::milliseconds(20));
    const auto frame_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    while (std::chrono::steady_clock::now() < frame_end) {
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(Classifier::Classify(Input(), crew));
  }
  state.SetLabel(std::to_string(crew.size()) + " threads");
}
BENCHMARK(BM_ClassifyKeptCrewWokenAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The first call after a pause: the helpers have gone to sleep and the virtual
// machine has let their cores idle, so the call waits for them to wake.
void BM_ClassifyKeptCrewAfterIdle(benchmark::State& state) {
  ConvolutionCrew crew(DefaultConvolutionThreads());
  if (!AnswersAsThePlainLoop(crew, state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
    benchmark::DoNotOptimize(Classifier::Classify(Input(), crew));
  }
  state.SetLabel(std::to_string(crew.size()) + " threads");
}
BENCHMARK(BM_ClassifyKeptCrewAfterIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The band filter alone on the 20000 samples a classification filters: the
// part of a call that no thread can share.
void BM_BandFilter(benchmark::State& state) {
  const std::span<const float> slice = std::span<const float>(Input()).subspan(
      Classifier::START_INDEX_OFFSET, Classifier::END_INDEX_OFFSET - Classifier::START_INDEX_OFFSET);
  std::vector<double> out(slice.size());
  for (auto _ : state) {
    ButterworthBandPass::Instance().FilterInto(slice, out, out.size(), {});
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BandFilter)->Unit(benchmark::kMicrosecond);

void BM_ConvolveValid(benchmark::State& state, ConvolutionKernel kernel, unsigned threads) {
  std::vector<double> w = Classifier::Hanning(1001);
  double sum = 0.0;
  for (double v : w) sum += v;
  for (double& v : w) v /= sum;
  std::vector<double> s(23000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::abs(std::sin(0.01 * static_cast<double>(i)));
  if (!SameBits(ConvolveValidWith(kernel, w, s, threads), ConvolveValidWith(ConvolutionKernel::Scalar, w, s))) {
    state.SkipWithError("result differs from the plain loop's");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvolveValidWith(kernel, w, s, threads));
  }
  const double macs = static_cast<double>(s.size() - w.size() + 1) * static_cast<double>(w.size());
  state.counters["MAC/s"] = benchmark::Counter(macs, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  const ConvolutionKernel fastest = SelectedConvolutionKernel();
  for (unsigned t = 1; t <= kMaxConvolutionThreads; ++t) {
    benchmark::RegisterBenchmark(("BM_ClassifyThreads/" + std::to_string(t)).c_str(), BM_ClassifyWith, fastest, t)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (ConvolutionKernel k : AvailableConvolutionKernels()) {
    const std::string name(KernelName(k));
    benchmark::RegisterBenchmark(("BM_ClassifyWithKernel/" + name).c_str(), BM_ClassifyWith, k, 1u)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ConvolveValid/" + name).c_str(), BM_ConvolveValid, k, 1u)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (unsigned t = 2; t <= kMaxConvolutionThreads; ++t) {
    benchmark::RegisterBenchmark(("BM_ConvolveValidThreads/" + std::to_string(t)).c_str(), BM_ConvolveValid, fastest, t)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
