/*
 * Splits generated images into real frame packets, feeds those to an assembler in chosen orders,
 * and checks the outcome of the packets, the rebuilt image and the counters. Most tests deliver a
 * few parts first to leave a frame half built, then send the one packet whose handling is in
 * question. Packets come from the same splitter the sender side provides, so headers are only
 * hand-edited where a damaged one is wanted. State carries over between accept calls, so the order
 * of the calls is the substance of each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rehabvr/streaming/FrameAssembler.hpp"
#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "test_support.hpp"

namespace rehabvr::streaming {
namespace {

using testing::makeImage;

// Returns the packets by value, so they outlive the local holder. Packet i of the result carries
// part index i, which the tests rely on when they pick parts by subscript.
std::vector<Packet> packetsOf(std::int32_t frameId, const std::vector<std::uint8_t>& image) {
  ImageDataHolder holder(frameId, image);
  return holder.Parts();
}

// Writes the value in little-endian order, lowest byte first: -20000 is 0xFFFFB1E0 and becomes E0
// B1 FF FF. The caller must make sure that offset + 4 bytes exist, since nothing is checked here.
void putInt32(Packet& p, std::size_t offset, std::int32_t value) {
  // Going through unsigned keeps the shifts a plain selection of bytes for negative values too.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Delivers packets by index into a fresh assembler and returns the frames it completed.
struct Delivery {
  // Becomes the test's name suffix, so it must be unique in the suite and hold only letters and
  // digits.
  std::string name;
  // Decides how many parts there are, and so which indexes the order may use: 20000 bytes give
  // three, 500 give one.
  std::size_t imageLength;
  std::vector<std::size_t> order;  // indexes into the frame's packets; repeats are duplicates
  bool complete;
  // Repeats that arrive while the frame is still in progress; a repeat after completion counts as
  // stale instead.
  std::uint64_t duplicates;
  std::uint64_t stale;
};

class AssemblerDelivery : public ::testing::TestWithParam<Delivery> {};

TEST_P(AssemblerDelivery, PutsTheFrameTogetherWhenEveryPartHasArrived) {
  const Delivery& d = GetParam();
  const auto image = makeImage(d.imageLength, 9);
  const auto packets = packetsOf(5, image);
  FrameAssembler assembler;
  std::vector<AssembledFrame> frames;
  for (std::size_t index : d.order) {
    // at() throws on an index the image has no part for, so a wrong table row fails instead of
    // reading past the packets.
    PacketResult r = assembler.accept(packets.at(index));
    // Duplicate and stale parts are well formed, so no delivery in the table may be reported as
    // invalid.
    EXPECT_NE(r.outcome, PacketOutcome::Invalid) << describe(r.fault);
    if (r.frame) frames.push_back(std::move(*r.frame));
  }
  if (d.complete) {
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameId, 5);
    EXPECT_EQ(frames[0].image, image);
    EXPECT_EQ(assembler.pendingFrames(), 0u);
  } else {
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(assembler.pendingFrames(), 1u);
    // finish() gives up what is still in progress and returns how many frames that was; the same
    // frame must then appear in framesIncomplete.
    EXPECT_EQ(assembler.finish(), 1u);
    EXPECT_EQ(assembler.stats().framesIncomplete, 1u);
  }
  EXPECT_EQ(assembler.stats().framesComplete, d.complete ? 1u : 0u);
  EXPECT_EQ(assembler.stats().duplicates, d.duplicates);
  EXPECT_EQ(assembler.stats().stale, d.stale);
  // Every delivered packet counts as a datagram, whether it was used, repeated or stale.
  EXPECT_EQ(assembler.stats().datagrams, d.order.size());
}

// In DuplicateAfterComplete the third packet completes the frame, so the fourth is stale. With the
// same length, DuplicateWhileIncomplete repeats part 0 before the end and counts a duplicate.
// 24001 bytes need a fourth part, index 3; the order 3, 3, 0, 1 leaves part 2 missing.
INSTANTIATE_TEST_SUITE_P(Orders, AssemblerDelivery,
                         ::testing::Values(Delivery{"InOrder", 20000, {0, 1, 2}, true, 0, 0},
                                           Delivery{"Reversed", 20000, {2, 1, 0}, true, 0, 0},
                                           Delivery{"LastFirst", 20000, {2, 0, 1}, true, 0, 0},
                                           Delivery{"SinglePart", 500, {0}, true, 0, 0},
                                           Delivery{"DuplicateWhileIncomplete", 20000, {0, 0, 2, 1}, true, 1, 0},
                                           Delivery{"DuplicateAfterComplete", 20000, {1, 0, 2, 2}, true, 0, 1},
                                           Delivery{"MiddleMissing", 20000, {0, 2}, false, 0, 0},
                                           Delivery{"LastMissing", 16000, {0}, false, 0, 0},
                                           Delivery{"MissingWithDuplicates", 24001, {3, 3, 0, 1}, false, 1, 0}),
                         [](const auto& info) { return info.param.name; });

struct Fault {
  std::string name;
  // Applied to a copy of the middle part of a three-part frame.
  std::function<void(Packet&)> corrupt;
  // The expected reason, used also as the index into the invalidByFault counters.
  PacketFault fault;
};

class AssemblerRefuses : public ::testing::TestWithParam<Fault> {};

// A damaged part is refused and does not spoil the frame: the good part that
// follows still completes it.
TEST_P(AssemblerRefuses, DamagedHeaderIsRefusedAndTheFrameStillCompletes) {
  const auto image = makeImage(20000, 4);
  const auto packets = packetsOf(3, image);
  // The limit sits well above the 20000-byte image, so the good parts pass and a claimed length of
  // 100001 is just over it.
  FrameAssembler assembler(AssemblerSettings{.maxImageLength = 100000});
  // The first and last parts go in beforehand, so only part 1 is missing and the good copy alone
  // decides whether the frame completes.
  ASSERT_EQ(assembler.accept(packets[0]).outcome, PacketOutcome::Accepted);
  ASSERT_EQ(assembler.accept(packets[2]).outcome, PacketOutcome::Accepted);

  // A copy, because the undamaged packet is needed again at the end.
  Packet bad = packets[1];
  GetParam().corrupt(bad);
  const PacketResult refused = assembler.accept(bad);
  EXPECT_EQ(refused.outcome, PacketOutcome::Invalid);
  EXPECT_EQ(refused.fault, GetParam().fault) << describe(refused.fault);
  EXPECT_EQ(assembler.stats().invalid, 1u);
  EXPECT_EQ(assembler.stats().invalidByFault[static_cast<std::size_t>(GetParam().fault)], 1u);

  // Completing here shows that the refused packet neither filled the slot of part 1 nor threw away
  // the two parts already held.
  const PacketResult done = assembler.accept(packets[1]);
  ASSERT_EQ(done.outcome, PacketOutcome::Completed);
  EXPECT_EQ(done.frame->image, image);
}

// The edits follow the header layout: version at byte 0, image length at 8, part index at 12, type
// at 16, payload from 17. Sixteen bytes are therefore too short for a header, while seventeen pass
// that check and fail for lack of payload. Index 3 is the first one past the end of a three-part
// frame.
INSTANTIATE_TEST_SUITE_P(
    Faults, AssemblerRefuses,
    ::testing::Values(Fault{"Empty", [](Packet& p) { p.clear(); }, PacketFault::TooShort},
                      Fault{"SixteenBytes", [](Packet& p) { p.resize(16); }, PacketFault::TooShort},
                      Fault{"VersionTwo", [](Packet& p) { putInt32(p, 0, 2); }, PacketFault::BadVersion},
                      Fault{"TypeOne", [](Packet& p) { p[16] = 1; }, PacketFault::BadType},
                      Fault{"ZeroLength", [](Packet& p) { putInt32(p, 8, 0); }, PacketFault::BadImageLength},
                      Fault{"NegativeLength", [](Packet& p) { putInt32(p, 8, -20000); }, PacketFault::BadImageLength},
                      Fault{"LengthAboveLimit", [](Packet& p) { putInt32(p, 8, 100001); }, PacketFault::BadImageLength},
                      Fault{"HugeLength", [](Packet& p) { putInt32(p, 8, INT32_MAX); }, PacketFault::BadImageLength},
                      Fault{"NegativeIndex", [](Packet& p) { putInt32(p, 12, -1); }, PacketFault::BadPartIndex},
                      Fault{"IndexPastEnd", [](Packet& p) { putInt32(p, 12, 3); }, PacketFault::BadPartIndex},
                      Fault{"HugeIndex", [](Packet& p) { putInt32(p, 12, INT32_MAX); }, PacketFault::BadPartIndex},
                      Fault{"PayloadShort", [](Packet& p) { p.pop_back(); }, PacketFault::BadPayloadLength},
                      Fault{"PayloadLong", [](Packet& p) { p.push_back(0); }, PacketFault::BadPayloadLength},
                      Fault{"HeaderOnly", [](Packet& p) { p.resize(17); }, PacketFault::BadPayloadLength},
        // Claims the frame is 16000 bytes long: the part fits that length, but
        // the frame's earlier parts said 20000.
                      Fault{"LengthDiffersFromFrame", [](Packet& p) { putInt32(p, 8, 16000); },
                            PacketFault::LengthMismatch}),
    [](const auto& info) { return info.param.name; });

// Frame 10 has three parts and frame 11 two, delivered interleaved so that both are in progress at
// once.
TEST(FrameAssembler, NewerFrameOvertakingAnOlderOneGivesTheOlderUp) {
  const auto older = makeImage(20000, 1);
  const auto newer = makeImage(12000, 2);
  const auto a = packetsOf(10, older);
  const auto b = packetsOf(11, newer);
  FrameAssembler assembler;

  EXPECT_EQ(assembler.accept(a[0]).outcome, PacketOutcome::Accepted);
  EXPECT_EQ(assembler.accept(b[1]).outcome, PacketOutcome::Accepted);
  // Still accepted although frame 11 has begun: a newer frame makes an older one stale by
  // completing, not by starting.
  EXPECT_EQ(assembler.accept(a[2]).outcome, PacketOutcome::Accepted);
  const PacketResult done = assembler.accept(b[0]);
  ASSERT_EQ(done.outcome, PacketOutcome::Completed);
  EXPECT_EQ(done.frame->frameId, 11);
  EXPECT_EQ(done.frame->image, newer);
  EXPECT_EQ(assembler.pendingFrames(), 0u);
  EXPECT_EQ(assembler.stats().framesIncomplete, 1u);

  // The older frame's last part comes late: it is dropped, not assembled behind the newer one.
  EXPECT_EQ(assembler.accept(a[1]).outcome, PacketOutcome::Stale);
  // The late part must not open a new entry for frame 10 either.
  EXPECT_EQ(assembler.pendingFrames(), 0u);
  EXPECT_EQ(assembler.stats().framesComplete, 1u);
}

// The reverse case: completing frame 20 gives up only what is older, so frame 21 keeps its first
// part and needs just its second.
TEST(FrameAssembler, OlderFrameCompletingFirstKeepsTheNewerInProgress) {
  const auto a = packetsOf(20, makeImage(9000, 1));
  const auto b = packetsOf(21, makeImage(9000, 2));
  FrameAssembler assembler;
  EXPECT_EQ(assembler.accept(b[0]).outcome, PacketOutcome::Accepted);
  EXPECT_EQ(assembler.accept(a[0]).outcome, PacketOutcome::Accepted);
  EXPECT_EQ(assembler.accept(a[1]).outcome, PacketOutcome::Completed);
  EXPECT_EQ(assembler.accept(b[1]).outcome, PacketOutcome::Completed);
  EXPECT_EQ(assembler.stats().framesComplete, 2u);
  EXPECT_EQ(assembler.stats().framesIncomplete, 0u);
}

// Each 9000-byte image makes two parts, so one packet leaves its frame in progress. The third
// start exceeds the limit of two and pushes out frame 1.
TEST(FrameAssembler, TooManyFramesInProgressGivesUpTheOldest) {
  FrameAssembler assembler(AssemblerSettings{.maxPendingFrames = 2});
  const auto f1 = packetsOf(1, makeImage(9000, 1));
  const auto f2 = packetsOf(2, makeImage(9000, 2));
  const auto f3 = packetsOf(3, makeImage(9000, 3));
  assembler.accept(f1[0]);
  assembler.accept(f2[0]);
  assembler.accept(f3[0]);
  EXPECT_EQ(assembler.pendingFrames(), 2u);
  EXPECT_EQ(assembler.stats().framesIncomplete, 1u);
  // Frame 1 was given up: its second part starts it afresh, it cannot complete it.
  EXPECT_NE(assembler.accept(f1[1]).outcome, PacketOutcome::Completed);
  // Frame 3 must still hold its first part after the late packet of frame 1 has been handled.
  EXPECT_EQ(assembler.accept(f3[1]).outcome, PacketOutcome::Completed);
}

TEST(FrameAssembler, SenderStartingAgainAtIdOneIsFollowed) {
  FrameAssembler assembler;
  for (std::int32_t id = 500; id < 503; ++id) {
    // A 100-byte image fits in one packet, so each accept completes a frame and moves the newest
    // finished id on.
    ASSERT_EQ(assembler.accept(packetsOf(id, makeImage(100))[0]).outcome, PacketOutcome::Completed);
  }
  const auto image = makeImage(100, 77);
  // Id 1 lies 501 behind the last finished id, 502. Such a large step back is taken as a new
  // start, whereas a step back of one is stale.
  const PacketResult r = assembler.accept(packetsOf(1, image)[0]);
  ASSERT_EQ(r.outcome, PacketOutcome::Completed);
  EXPECT_EQ(r.frame->image, image);
  EXPECT_EQ(assembler.stats().restarts, 1u);
}

// INT32_MIN follows INT32_MAX by one when ids wrap modulo 2^32; a plain signed comparison would
// see a huge step back and count a restart. The repeated INT32_MAX is then one behind, hence
// stale.
TEST(FrameAssembler, FrameIdsWrapAroundAsSerialNumbers) {
  FrameAssembler assembler;
  ASSERT_EQ(assembler.accept(packetsOf(INT32_MAX, makeImage(100))[0]).outcome, PacketOutcome::Completed);
  EXPECT_EQ(assembler.accept(packetsOf(INT32_MIN, makeImage(100))[0]).outcome, PacketOutcome::Completed);
  EXPECT_EQ(assembler.accept(packetsOf(INT32_MAX, makeImage(100))[0]).outcome, PacketOutcome::Stale);
  EXPECT_EQ(assembler.stats().restarts, 0u);
}

TEST(FrameAssembler, StatsDifferenceCoversEveryCounter) {
  FrameAssembler assembler;
  const auto p = packetsOf(1, makeImage(9000));
  assembler.accept(p[0]);
  // A copy of the counters, taken after the first packet so that this packet must not show up in
  // the difference.
  const AssemblerStats before = assembler.stats();
  assembler.accept(p[0]);
  assembler.accept(p[1]);
  // Three bytes cannot hold a header. The packet is refused, yet its bytes and its datagram are
  // counted.
  assembler.accept(Packet(3, 0));
  const AssemblerStats d = assembler.stats() - before;
  EXPECT_EQ(d.datagrams, 3u);
  EXPECT_EQ(d.bytes, p[0].size() + p[1].size() + 3);
  EXPECT_EQ(d.duplicates, 1u);
  EXPECT_EQ(d.framesComplete, 1u);
  EXPECT_EQ(d.invalid, 1u);
  EXPECT_EQ(d.invalidByFault[static_cast<std::size_t>(PacketFault::TooShort)], 1u);
}

}  // namespace
}  // namespace rehabvr::streaming

namespace rehabvr::streaming {
namespace {

// A frame in progress holds what its parts brought, not what its header
// claims: a forged start claiming 8 MiB costs about one part.
TEST(FrameAssemblerMemory, FramesInProgressHoldOnlyThePartsThatArrived) {
  FrameAssembler assembler;
  const auto image = makeImage(8 * 1024 * 1024, 3);
  const auto packets = packetsOf(5, image);
  // Part 700 lies far into the image, so this also catches storage sized up to the part's
  // position, not only storage sized from the claimed length.
  for (const std::size_t index : {std::size_t{0}, std::size_t{700}}) {
    SCOPED_TRACE(index);
    FrameAssembler fresh;
    EXPECT_EQ(fresh.accept(packets[index]).outcome, PacketOutcome::Accepted);
    // Room for two parts leaves some allowance for overhead while staying far below 8 MiB.
    EXPECT_LE(fresh.bytesInFlight(), 2u * ImageDataHolder::MAX_PART_SIZE);
  }
  // Parts out of order still make the very image, and what is held grows with them.
  std::size_t held = 0;
  // Counts down from the last index to 1; part 0 is held back so that the frame cannot complete
  // inside the loop.
  for (std::size_t i = packets.size(); i-- > 1;) {
    ASSERT_EQ(assembler.accept(packets[i]).outcome, PacketOutcome::Accepted);
    // At this point the parts from the middle to the end have arrived, about half the image. The
    // limit below adds four parts for rounding and overhead.
    if (i == packets.size() / 2) held = assembler.bytesInFlight();
  }
  EXPECT_LE(held, image.size() / 2 + 4 * ImageDataHolder::MAX_PART_SIZE);
  const PacketResult done = assembler.accept(packets[0]);
  ASSERT_EQ(done.outcome, PacketOutcome::Completed);
  EXPECT_EQ(done.frame->image, image);
  // A completed frame leaves nothing behind in the assembler's count.
  EXPECT_EQ(assembler.bytesInFlight(), 0u);
}

}  // namespace
}  // namespace rehabvr::streaming
