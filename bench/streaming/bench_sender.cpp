// Cost of cutting a frame into packets and sending it, against a plain loop
// of sendto calls with the very same datagrams, and the heap allocations per
// frame. The frame is an 854x480 picture encoded as a JPEG of about 30 KB,
// the capture loop's size. Packets go to a bound loopback socket that is not
// read, so both loops pay the same kernel path.
//
// Besides Google Benchmark's table, the program prints the ratio of the two
// send loops (goal: at most 1.1), the splitter against a plain copy of the
// image, and the allocations per frame.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/Sender.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"

#include "alloc_counter.hpp"
#include "bench_support.hpp"

namespace {

namespace rs = rehabvr::streaming;

constexpr int kWidth = 854;
constexpr int kHeight = 480;
constexpr std::size_t kTargetBytes = 30000;

// A picture with smooth areas, edges and some texture, like a rendered room:
// encoded at the quality that comes closest to 30 KB.
const std::vector<std::uint8_t>& frameJpeg() {
  static const std::vector<std::uint8_t> jpeg = [] {
    const std::vector<std::uint8_t> rgb = rehabvr::bench::room_picture(kWidth, kHeight);
    rs::JpegEncoder encoder;
    std::vector<std::uint8_t> best;
    for (int quality = 10; quality <= 95; quality += 5) {
      const auto bytes = encoder.encode(rgb, {kWidth, kHeight}, quality);
      std::vector<std::uint8_t> candidate(bytes.begin(), bytes.end());
      const auto distance = [](const std::vector<std::uint8_t>& v) {
        return v.empty() ? SIZE_MAX : (v.size() > kTargetBytes ? v.size() - kTargetBytes : kTargetBytes - v.size());
      };
      if (distance(candidate) < distance(best)) best = std::move(candidate);
    }
    return best;
  }();
  return jpeg;
}

using Sink = rehabvr::bench::LoopbackSink;

void BM_SendImage(benchmark::State& state) {
  Sink sink;
  rs::SenderSettings settings;
  settings.receiverPort = sink.port();
  rs::Sender sender(settings);
  const auto& jpeg = frameJpeg();
  std::int32_t id = 1;
  const std::uint64_t before = allocationCount();
  for (auto _ : state) {
    sender.sendImage(id++, jpeg);
  }
  const double allocations = static_cast<double>(allocationCount() - before);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
  state.counters["allocs/frame"] = allocations / static_cast<double>(state.iterations());
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_SendImage);

void BM_PlainSendto(benchmark::State& state) {
  Sink sink;
  rs::UdpSocket client;
  const sockaddr_in to = rs::Endpoint{0x7F000001, static_cast<std::uint16_t>(sink.port())}.toSockaddr();
  rs::ImageDataHolder holder(1, frameJpeg());
  const std::vector<rs::Packet> datagrams = holder.Parts();
  for (auto _ : state) {
    for (const rs::Packet& d : datagrams) {
      const ssize_t sent =
          ::sendto(client.fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      benchmark::DoNotOptimize(sent);
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["datagrams"] = static_cast<double>(datagrams.size());
}
BENCHMARK(BM_PlainSendto);

// The splitter alone, as the sender uses it: each frame's holder takes over
// the packet buffers of the frame before.
void BM_SplitOnly(benchmark::State& state) {
  const auto& jpeg = frameJpeg();
  rs::ImageDataHolder::Storage storage;
  std::int32_t id = 1;
  const std::uint64_t before = allocationCount();
  for (auto _ : state) {
    rs::ImageDataHolder holder(id++, jpeg, std::move(storage));
    benchmark::DoNotOptimize(holder.Parts().data());
    benchmark::ClobberMemory();
    storage = holder.releaseStorage();
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_SplitOnly);

// A holder of its own for every frame: a list and one buffer per packet each time.
void BM_SplitFreshHolder(benchmark::State& state) {
  const auto& jpeg = frameJpeg();
  const std::uint64_t before = allocationCount();
  for (auto _ : state) {
    rs::ImageDataHolder holder(1, jpeg);
    benchmark::DoNotOptimize(holder.Parts().data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_SplitFreshHolder);

// One plain copy of the image into a new vector.
void BM_CopyOnly(benchmark::State& state) {
  const auto& jpeg = frameJpeg();
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(jpeg.begin(), jpeg.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_CopyOnly);

// One plain copy of the image into a buffer kept across frames: the copy with
// no allocation at all, the floor for any splitter that copies the payload.
void BM_CopyIntoKeptBuffer(benchmark::State& state) {
  const auto& jpeg = frameJpeg();
  std::vector<std::uint8_t> copy(jpeg.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), jpeg.data(), jpeg.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_CopyIntoKeptBuffer);

// Keeps the time per frame of each benchmark (the median when repeated) to
// print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          time_[name] = run.GetAdjustedRealTime();
          fromMedian_[name] = true;
          counters_[name] = run.counters;
        }
      } else if (!fromMedian_[name]) {
        time_[name] = run.GetAdjustedRealTime();
        counters_[name] = run.counters;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* a, const char* b) {
      return time_.count(a) && time_.count(b) && time_[b] > 0 ? time_[a] / time_[b] : 0.0;
    };
    std::printf("\nframe: %d x %d JPEG, %zu bytes, %zu packets\n", kWidth, kHeight, frameJpeg().size(),
                rs::ImageDataHolder::partCount(frameJpeg().size()));
    std::printf("sendImage / plain sendto loop: %.3f (goal: at most 1.1)\n", ratio("BM_SendImage", "BM_PlainSendto"));
    std::printf("splitter / one copy of the image: %.2f (into a kept buffer: %.2f)\n",
                ratio("BM_SplitOnly", "BM_CopyOnly"), ratio("BM_SplitOnly", "BM_CopyIntoKeptBuffer"));
    std::printf("one-off holder per frame / one copy of the image: %.2f\n",
                ratio("BM_SplitFreshHolder", "BM_CopyOnly"));
    if (counters_.count("BM_SendImage")) {
      std::printf("allocations per frame in sendImage: %.2f\n",
                  static_cast<double>(counters_["BM_SendImage"]["allocs/frame"]));
    }
  }

 private:
  std::map<std::string, double> time_;
  std::map<std::string, bool> fromMedian_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
