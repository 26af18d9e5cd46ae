/*
 * Checks how an image is cut into packets, and how one holder's packet buffers pass to the next.
 * The split tests go from an image length to the expected packet sizes and join the payloads
 * again. The layout tests look at raw bytes as well as readHeader, so a mistake made alike in
 * writing and reading still shows. The storage tests move the result of releaseStorage() into the
 * next holder's constructor and compare contents or buffer addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "test_support.hpp"

namespace rehabvr::streaming {
namespace {

using testing::makeImage;

// The indexing is unchecked, so the packet must hold at least offset + 4 bytes; the highest offset
// used here is 12, inside the 17-byte header.
std::array<std::uint8_t, 4> bytesAt(const Packet& p, std::size_t offset) {
  return {p[offset], p[offset + 1], p[offset + 2], p[offset + 3]};
}

// packetSizes counts whole packets, 17 header bytes included: 20000 bytes split into 8000 + 8000 +
// 4000, giving 8017, 8017 and 4017.
struct SplitCase {
  std::size_t length;
  std::vector<std::size_t> packetSizes;
};

class ImageSplit : public ::testing::TestWithParam<SplitCase> {};

// Every packet: header fields as written, and its payload the right slice of the image.
TEST_P(ImageSplit, PacketsCarryHeaderAndTheirSliceOfTheImage) {
  const SplitCase& c = GetParam();
  const std::vector<std::uint8_t> image = makeImage(c.length, 3);
  ImageDataHolder holder(42, image);
  const std::vector<Packet>& parts = holder.Parts();

  // Must stop the test on a mismatch, because the loop indexes packetSizes by packet number.
  ASSERT_EQ(parts.size(), c.packetSizes.size());
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const Packet& p = parts[i];
    EXPECT_EQ(p.size(), c.packetSizes[i]);
    const auto header = ImageDataHolder::readHeader(p);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 1);
    EXPECT_EQ(header->frameId, 42);
    EXPECT_EQ(header->imageLength, static_cast<std::int32_t>(c.length));
    EXPECT_EQ(header->partIndex, static_cast<std::int32_t>(i));
    EXPECT_EQ(header->type, 0);
    // The payload starts after the 17 header bytes. Appending in list order also proves that the
    // parts are stored in image order.
    joined.insert(joined.end(), p.begin() + 17, p.end());
  }
  EXPECT_EQ(joined, image);
  // The static count must agree with the packets really built, down to 0 for an empty image.
  EXPECT_EQ(ImageDataHolder::partCount(c.length), c.packetSizes.size());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ImageSplit,
                         ::testing::Values(SplitCase{0, {}},                              // nothing is sent
                                           SplitCase{1, {18}},                            //
                                           SplitCase{7999, {8016}},                       //
                                           SplitCase{8000, {8017}},                       // exactly one part
                                           SplitCase{8001, {8017, 18}},                   // one byte over
                                           SplitCase{16000, {8017, 8017}},                // last part full too
                                           SplitCase{20000, {8017, 8017, 4017}}));        // the usual case

TEST(ImageDataHolderLayout, FieldsAreLittleEndianAtTheirOffsets) {
  // 258 is 0x0102, so its two low bytes differ and a swapped byte order would show.
  ImageDataHolder holder(258, makeImage(20000));
  const std::vector<Packet>& parts = holder.Parts();
  ASSERT_EQ(parts.size(), 3u);
  for (const Packet& p : parts) {
    EXPECT_EQ(bytesAt(p, 0), (std::array<std::uint8_t, 4>{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytesAt(p, 4), (std::array<std::uint8_t, 4>{0x02, 0x01, 0x00, 0x00}));
    // The length field holds the size of the whole image, not the 8000 or 4000 bytes that the part
    // itself carries.
    EXPECT_EQ(bytesAt(p, 8), (std::array<std::uint8_t, 4>{0x20, 0x4E, 0x00, 0x00}));  // 20000
    EXPECT_EQ(p[16], 0x00);
  }
  EXPECT_EQ(bytesAt(parts[0], 12), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(bytesAt(parts[1], 12), (std::array<std::uint8_t, 4>{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(bytesAt(parts[2], 12), (std::array<std::uint8_t, 4>{0x02, 0x00, 0x00, 0x00}));
}

TEST(ImageDataHolderLayout, NegativeAndLargeFrameIdsAreTwosComplement) {
  struct Case {
    std::int32_t frameId;
    std::array<std::uint8_t, 4> bytes;
  };
  // The lowest byte comes first: -2 is 0xFFFFFFFE and starts with FE, while INT32_MIN has only its
  // top bit set, which lands in the last byte.
  for (const Case& c : {Case{-1, {0xFF, 0xFF, 0xFF, 0xFF}}, Case{-2, {0xFE, 0xFF, 0xFF, 0xFF}},
                        Case{INT32_MIN, {0x00, 0x00, 0x00, 0x80}}, Case{0x12345678, {0x78, 0x56, 0x34, 0x12}}}) {
    SCOPED_TRACE(c.frameId);
    ImageDataHolder holder(c.frameId, makeImage(10));
    ASSERT_EQ(holder.Parts().size(), 1u);
    EXPECT_EQ(bytesAt(holder.Parts()[0], 4), c.bytes);
    EXPECT_EQ(ImageDataHolder::readHeader(holder.Parts()[0])->frameId, c.frameId);
  }
}

TEST(ImageDataHolderLayout, PartsIsTheHoldersOwnList) {
  ImageDataHolder holder(1, makeImage(9000));
  holder.Parts().clear();
  EXPECT_TRUE(holder.Parts().empty());
}

// A holder built in the buffers of the frame before gives the very packets a
// holder of its own gives, whatever the previous frame's length was.
TEST(ImageDataHolderStorage, ReusedBuffersGiveTheSamePackets) {
  ImageDataHolder::Storage storage;
  // Frames shrink and grow around an empty one, so a one-byte payload follows full 8017-byte
  // packets and leftover bytes would break the comparison.
  const std::size_t lengths[] = {20000, 8001, 0, 30000, 1, 16000, 40000, 7999};
  std::int32_t frameId = 100;
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::vector<std::uint8_t> image = makeImage(length, static_cast<std::uint32_t>(frameId));
    const ImageDataHolder fresh(frameId, image);
    ImageDataHolder reused(frameId, image, std::move(storage));
    EXPECT_EQ(reused.Parts(), fresh.Parts());
    // Comes after the comparison because releasing empties the list; it also refills the variable
    // that was moved from above.
    storage = reused.releaseStorage();
    EXPECT_TRUE(reused.Parts().empty()) << "releasing clears the packet list";
    ++frameId;
  }
}

TEST(ImageDataHolderStorage, BuffersOfAShorterFrameAreKeptForALongerOne) {
  // Sorted because which buffer serves which part is left open; only the set of addresses has to
  // match.
  const auto dataOf = [](const ImageDataHolder& holder) {
    std::vector<const std::uint8_t*> data;
    for (const Packet& p : holder.Parts()) data.push_back(p.data());
    std::sort(data.begin(), data.end());
    return data;
  };
  ImageDataHolder first(1, makeImage(30000), {});  // 4 parts
  const auto buffers = dataOf(first);
  ImageDataHolder shorter(2, makeImage(9000), first.releaseStorage());  // 2 parts, 2 spare
  ASSERT_EQ(shorter.Parts().size(), 2u);
  // The first frame's last packet had 6017 bytes, while 32000 needs four of 8017. The addresses
  // can only stay the same if that buffer already has room for a full packet.
  ImageDataHolder longer(3, makeImage(32000), shorter.releaseStorage());  // 4 parts again
  ASSERT_EQ(longer.Parts().size(), 4u);
  EXPECT_EQ(dataOf(longer), buffers) << "every part went into a buffer of the first frame";
}

// Only the size decides here: seventeen zero bytes are read as a header although their version is
// 0, not 1.
TEST(ImageDataHolderLayout, ReadHeaderNeedsSeventeenBytes) {
  const std::vector<std::uint8_t> sixteen(16, 0);
  const std::vector<std::uint8_t> seventeen(17, 0);
  EXPECT_FALSE(ImageDataHolder::readHeader(sixteen));
  EXPECT_TRUE(ImageDataHolder::readHeader(seventeen));
}

}  // namespace
}  // namespace rehabvr::streaming
