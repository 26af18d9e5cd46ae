// The frame assembler: the input is a sequence of datagrams, each behind a 2-byte
// little-endian length. Whatever arrives, a completed frame is exactly as long as
// its header said, and what is pending stays within the settings.
#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "rehabvr/streaming/FrameAssembler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabvr::streaming;
  AssemblerSettings settings;
  settings.maxImageLength = 1 << 20;
  FrameAssembler assembler(settings);
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::size_t len = std::min<std::size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    pos += 2;
    const PacketResult r = assembler.accept(std::span<const std::uint8_t>(data + pos, len));
    pos += len;
    if (r.outcome == PacketOutcome::Completed) {
      REHABVR_FUZZ_CHECK(r.frame.has_value() && r.header.has_value());
      REHABVR_FUZZ_CHECK(r.frame->image.size() == static_cast<std::size_t>(r.header->imageLength));
      REHABVR_FUZZ_CHECK(r.frame->frameId == r.header->frameId);
    }
    if (r.outcome == PacketOutcome::Invalid) REHABVR_FUZZ_CHECK(r.fault != PacketFault::None);
    REHABVR_FUZZ_CHECK(assembler.pendingFrames() <= settings.maxPendingFrames);
  }
  assembler.finish();
  REHABVR_FUZZ_CHECK(assembler.pendingFrames() == 0);
  return 0;
}
