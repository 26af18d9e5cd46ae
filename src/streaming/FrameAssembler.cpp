/*
 * Rebuilds images from datagrams that may arrive out of order, twice or not at all. accept()
 * checks the header, drops packets of frames at or just behind the last completed one, then files
 * the part under its frame in pending_. The part that fills the last gap hands the image to the
 * caller and gives up older unfinished frames. Frame ids are compared by their wrapped distance,
 * and the outcomes are tallied in stats_.
 */
#include "rehabvr/streaming/FrameAssembler.hpp"

#include <algorithm>

namespace rehabvr::streaming {

namespace {

// Frame ids rise by one per frame and may wrap around; compare them as serial
// numbers: positive when `a` is newer than `b`.
std::int32_t idDistance(std::int32_t a, std::int32_t b) {
  // Subtracted as unsigned because signed overflow is undefined. After a wrap, a = -2147483648 and
  // b = 2147483647 give 1, so a is newer by one.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

std::string_view describe(PacketFault fault) {
  switch (fault) {
    case PacketFault::None: return "valid";
    case PacketFault::TooShort: return "shorter than the 17-byte header";
    case PacketFault::BadVersion: return "unknown version";
    case PacketFault::BadType: return "unknown payload type";
    case PacketFault::BadImageLength: return "image length out of range";
    case PacketFault::BadPartIndex: return "part index outside the frame";
    case PacketFault::BadPayloadLength: return "payload length does not fit part index and image length";
    case PacketFault::LengthMismatch: return "image length differs from earlier parts of the frame";
  }
  return "unknown fault";
}

// Gives the counts between two snapshots of the same assembler. A counter added to the struct
// needs its own line here, or the difference leaves it out.
AssemblerStats AssemblerStats::operator-(const AssemblerStats& earlier) const {
  AssemblerStats d;
  d.datagrams = datagrams - earlier.datagrams;
  d.bytes = bytes - earlier.bytes;
  d.invalid = invalid - earlier.invalid;
  d.duplicates = duplicates - earlier.duplicates;
  d.stale = stale - earlier.stale;
  d.framesComplete = framesComplete - earlier.framesComplete;
  d.framesIncomplete = framesIncomplete - earlier.framesIncomplete;
  d.restarts = restarts - earlier.restarts;
  for (std::size_t i = 0; i < kPacketFaultCount; ++i) {
    d.invalidByFault[i] = invalidByFault[i] - earlier.invalidByFault[i];
  }
  return d;
}

FrameAssembler::FrameAssembler(AssemblerSettings settings) : settings_(settings) {
  // With a limit of 0, accept() would look for an oldest frame in an empty list and erase its end
  // iterator.
  settings_.maxPendingFrames = std::max<std::size_t>(settings_.maxPendingFrames, 1);
  // A negative window would make even a late duplicate of the frame just completed look like a
  // sender restart.
  settings_.staleWindow = std::max<std::int32_t>(settings_.staleWindow, 0);
}

// The order matters: the length is proven positive and bounded before it yields a part count, and
// the index is proven inside that count before length - offset is formed, which therefore cannot
// underflow. For an image two and a half parts long, indices 0 and 1 must carry a full part and
// index 2 exactly the half.
PacketFault FrameAssembler::check(const PacketHeader& header, std::size_t payloadLength) const {
  if (header.version != ImageDataHolder::VERSION) {
    return PacketFault::BadVersion;
  }
  if (header.type != ImageDataHolder::TYPE_JPEG) {
    return PacketFault::BadType;
  }
  if (header.imageLength <= 0 || static_cast<std::size_t>(header.imageLength) > settings_.maxImageLength) {
    return PacketFault::BadImageLength;
  }
  const auto length = static_cast<std::size_t>(header.imageLength);
  if (header.partIndex < 0 || static_cast<std::size_t>(header.partIndex) >= ImageDataHolder::partCount(length)) {
    return PacketFault::BadPartIndex;
  }
  const std::size_t offset = static_cast<std::size_t>(header.partIndex) * ImageDataHolder::MAX_PART_SIZE;
  const std::size_t expected = std::min<std::size_t>(length - offset, ImageDataHolder::MAX_PART_SIZE);
  if (payloadLength != expected) {
    return PacketFault::BadPayloadLength;
  }
  return PacketFault::None;
}

// Raises the total and the per-fault counter together, so the total stays the sum of the faults.
// The header is empty when the datagram was too short to hold one.
PacketResult FrameAssembler::invalid(PacketFault fault, const std::optional<PacketHeader>& header) {
  ++stats_.invalid;
  ++stats_.invalidByFault[static_cast<std::size_t>(fault)];
  PacketResult result;
  result.outcome = PacketOutcome::Invalid;
  result.fault = fault;
  result.header = header;
  return result;
}

void FrameAssembler::giveUpOlderThan(std::int32_t frameId) {
  const auto older = [frameId](const PendingFrame& f) { return idDistance(f.frameId, frameId) < 0; };
  // Counted before the erase, while the frames are still in the list.
  stats_.framesIncomplete += static_cast<std::uint64_t>(std::count_if(pending_.begin(), pending_.end(), older));
  std::erase_if(pending_, older);
}

void FrameAssembler::giveUpAll() {
  stats_.framesIncomplete += pending_.size();
  pending_.clear();
}

std::size_t FrameAssembler::bytesInFlight() const {
  std::size_t bytes = 0;
  for (const PendingFrame& f : pending_) {
    // Capacity is summed, not size, to reflect memory held; received counts as one bit per flag.
    bytes += f.image.capacity() + f.received.capacity() / 8;
    for (const auto& part : f.early) bytes += part.second.capacity();
  }
  return bytes;
}

std::size_t FrameAssembler::finish() {
  const std::size_t count = pending_.size();
  giveUpAll();
  return count;
}

PacketResult FrameAssembler::accept(std::span<const std::uint8_t> datagram) {
  ++stats_.datagrams;
  stats_.bytes += datagram.size();

  const std::optional<PacketHeader> header = ImageDataHolder::readHeader(datagram);
  if (!header) {
    return invalid(PacketFault::TooShort, header);
  }
  const std::span<const std::uint8_t> payload = datagram.subspan(ImageDataHolder::HEADER_LENGTH);
  if (const PacketFault fault = check(*header, payload.size()); fault != PacketFault::None) {
    return invalid(fault, header);
  }

  PacketResult result;
  result.header = header;

  // With 100 completed last and a window of 30, a packet of frame 80 is at distance -20 and stale,
  // while frame 1 at -99 means a restart. That packet is not dropped but goes on to open its
  // frame.
  if (lastCompleted_) {
    const std::int32_t distance = idDistance(header->frameId, *lastCompleted_);
    if (distance <= 0) {
      if (distance >= -settings_.staleWindow) {
        ++stats_.stale;
        result.outcome = PacketOutcome::Stale;
        return result;
      }
      // Far older than anything seen lately: the sender has started again.
      ++stats_.restarts;
      giveUpAll();
      // Without this reset the next packet of the new run would count as another restart and throw
      // away the parts gathered so far.
      lastCompleted_.reset();
    }
  }

  auto frame = std::find_if(pending_.begin(), pending_.end(),
                            [&](const PendingFrame& f) { return f.frameId == header->frameId; });
  if (frame == pending_.end()) {
    if (pending_.size() >= settings_.maxPendingFrames) {
      auto oldest = std::min_element(
          pending_.begin(), pending_.end(),
          [](const PendingFrame& a, const PendingFrame& b) { return idDistance(a.frameId, b.frameId) < 0; });
      pending_.erase(oldest);
      ++stats_.framesIncomplete;
    }
    PendingFrame fresh;
    fresh.frameId = header->frameId;
    fresh.imageLength = header->imageLength;
    // Nothing is allocated for the claimed length: a forged header claiming
    // megabytes costs only what its datagram brought.
    fresh.missing = ImageDataHolder::partCount(static_cast<std::size_t>(header->imageLength));
    fresh.received.assign(fresh.missing, false);
    pending_.push_back(std::move(fresh));
    // Looked up again because push_back can invalidate iterators.
    frame = pending_.end() - 1;
  } else if (frame->imageLength != header->imageLength) {
    // The first length seen for a frame stands. Equal lengths also mean equal part counts, which
    // keeps the index below within received.
    return invalid(PacketFault::LengthMismatch, header);
  }

  const auto index = static_cast<std::size_t>(header->partIndex);
  if (frame->received[index]) {
    ++stats_.duplicates;
    result.outcome = PacketOutcome::Duplicate;
    return result;
  }
  // The image grows strictly in part order. If parts come as 0, 2, 3, 1, then 2 and 3 wait in
  // early; part 1 raises inOrder to 2, and the loop appends 2 and 3.
  if (index == frame->inOrder) {
    frame->image.insert(frame->image.end(), payload.begin(), payload.end());
    ++frame->inOrder;
    // Parts that came early and now follow on.
    for (bool moved = true; moved;) {
      moved = false;
      for (auto it = frame->early.begin(); it != frame->early.end(); ++it) {
        if (it->first != frame->inOrder) continue;
        frame->image.insert(frame->image.end(), it->second.begin(), it->second.end());
        ++frame->inOrder;
        // The erase invalidates the iterator, so the scan breaks off and starts afresh for the
        // next part.
        frame->early.erase(it);
        moved = true;
        break;
      }
    }
  } else {
    frame->early.emplace_back(index, std::vector<std::uint8_t>(payload.begin(), payload.end()));
  }
  frame->received[index] = true;
  --frame->missing;
  // Duplicates returned earlier, so missing counts distinct parts; at zero, early has been drained
  // and the image is whole.
  if (frame->missing > 0) {
    result.outcome = PacketOutcome::Accepted;
    return result;
  }

  AssembledFrame done{frame->frameId, std::move(frame->image)};
  pending_.erase(frame);
  ++stats_.framesComplete;
  lastCompleted_ = done.frameId;
  // Older frames could not finish any more, as their packets would now be dropped as stale; newer
  // ones stay pending.
  giveUpOlderThan(done.frameId);
  result.outcome = PacketOutcome::Completed;
  result.frame = std::move(done);
  return result;
}

}  // namespace rehabvr::streaming
