#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rehabvr/streaming/ImageDataHolder.hpp"

namespace rehabvr::streaming {

struct AssemblerSettings {
  // Longest image accepted: a header claiming more is refused before anything
  // is allocated for it.
  std::size_t maxImageLength = 8 * 1024 * 1024;
  // Frames put together at the same time; when a further frame starts, the
  // oldest of them is given up.
  std::size_t maxPendingFrames = 4;
  // A packet of a frame at most this many ids older than the last completed
  // frame is late and dropped; one still older means the sender started again
  // (its ids start again at 1), so the assembler starts afresh.
  std::int32_t staleWindow = 16;
};

// Why a datagram is not a valid frame packet.
enum class PacketFault {
  None,
  TooShort,          // shorter than the header
  BadVersion,        // version is not 1
  BadType,           // payload type is not 0 (JPEG)
  BadImageLength,    // image length not positive or above the limit
  BadPartIndex,      // part index outside the frame's parts
  BadPayloadLength,  // payload length does not match the part index and image length
  LengthMismatch,    // image length differs from earlier parts of the same frame
};
inline constexpr std::size_t kPacketFaultCount = 8;

std::string_view describe(PacketFault fault);

enum class PacketOutcome {
  Accepted,   // a new part of a frame still in progress
  Completed,  // the last missing part: the frame is complete
  Duplicate,  // a part this frame already has
  Stale,      // a part of a frame that is complete already or was given up for a newer one
  Invalid,    // not a valid frame packet (see the fault)
};

struct AssembledFrame {
  std::int32_t frameId = 0;
  std::vector<std::uint8_t> image;
};

struct PacketResult {
  PacketOutcome outcome = PacketOutcome::Invalid;
  PacketFault fault = PacketFault::None;
  std::optional<PacketHeader> header;  // when the datagram was long enough for one
  std::optional<AssembledFrame> frame;  // the completed frame, with Completed
};

struct AssemblerStats {
  std::uint64_t datagrams = 0;
  std::uint64_t bytes = 0;  // datagram bytes, headers included
  std::uint64_t invalid = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t stale = 0;
  std::uint64_t framesComplete = 0;
  std::uint64_t framesIncomplete = 0;  // frames given up with parts missing
  std::uint64_t restarts = 0;          // times the sender was seen starting its ids again
  std::array<std::uint64_t, kPacketFaultCount> invalidByFault{};

  AssemblerStats operator-(const AssemblerStats& earlier) const;
};

// Puts frames together again from their packets. Parts may come in any order,
// twice, or not at all; a frame is complete when it has every part. Once a
// frame is complete, older frames still in progress are given up: a viewer
// wants the newest picture, not an older one after it. Every header is checked
// before anything of the datagram is used.
class FrameAssembler {
 public:
  explicit FrameAssembler(AssemblerSettings settings = {});

  PacketResult accept(std::span<const std::uint8_t> datagram);

  // Gives up every frame still in progress (counted incomplete); returns how many.
  std::size_t finish();

  const AssemblerStats& stats() const { return stats_; }
  std::size_t pendingFrames() const { return pending_.size(); }
  // Bytes held for the frames in progress: for the parts that arrived, never
  // for the length a header claims.
  std::size_t bytesInFlight() const;
  const AssemblerSettings& settings() const { return settings_; }

 private:
  // A frame in progress. Parts that come in order are appended to `image`
  // (parts 0 .. inOrder - 1); a part that comes early waits in `early` until
  // the parts before it are in.
  struct PendingFrame {
    std::int32_t frameId = 0;
    std::int32_t imageLength = 0;
    std::vector<std::uint8_t> image;
    std::size_t inOrder = 0;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> early;
    std::vector<bool> received;
    std::size_t missing = 0;
  };

  PacketFault check(const PacketHeader& header, std::size_t payloadLength) const;
  void giveUpOlderThan(std::int32_t frameId);
  void giveUpAll();
  PacketResult invalid(PacketFault fault, const std::optional<PacketHeader>& header);

  AssemblerSettings settings_;
  std::vector<PendingFrame> pending_;
  std::optional<std::int32_t> lastCompleted_;
  AssemblerStats stats_;
};

}  // namespace rehabvr::streaming
