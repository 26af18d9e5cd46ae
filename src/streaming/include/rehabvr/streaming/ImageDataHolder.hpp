#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rehabvr::streaming {

// One datagram of the view stream: a 17-byte header followed by up to 8000
// bytes of the encoded image.
using Packet = std::vector<std::uint8_t>;

// The header fields of a frame packet, as read back by a receiver.
struct PacketHeader {
  std::int32_t version = 0;
  std::int32_t frameId = 0;
  std::int32_t imageLength = 0;
  std::int32_t partIndex = 0;
  std::uint8_t type = 0;
};

// Cuts one encoded frame into its ordered list of ready-to-send packets.
//
// Layout of a packet, all integers 32-bit little-endian:
//   0 version (1) | 4 frameId | 8 imageLength | 12 partIndex | 16 type (0, JPEG) | 17 payload
// Every part but the last carries MAX_PART_SIZE bytes; the receiver derives the
// part count from imageLength.
class ImageDataHolder {
 public:
  static constexpr int MAX_PART_SIZE = 8000;
  static constexpr int HEADER_LENGTH = 17;
  static constexpr std::int32_t VERSION = 1;
  static constexpr std::uint8_t TYPE_JPEG = 0;

  // Packet buffers handed from one frame to the next, so that a sender cutting
  // frame after frame reuses their storage instead of allocating it again.
  // `parts` are the buffers of the last frame's packets, `spare` those it did
  // not need; their contents mean nothing.
  struct Storage {
    std::vector<Packet> parts;
    std::vector<Packet> spare;
  };

  // Throws std::length_error when the image is too long for the 32-bit length field.
  ImageDataHolder(std::int32_t frameId, std::span<const std::uint8_t> imageData);
  // The same packets, written into the buffers of `storage` (taken over; more
  // are allocated only when it has too few). Each reused buffer keeps room for
  // a full packet, so any of them can take any part of a later frame. When the
  // image is too long, throws as above and the storage is lost.
  ImageDataHolder(std::int32_t frameId, std::span<const std::uint8_t> imageData, Storage storage);
  virtual ~ImageDataHolder() = default;
  ImageDataHolder(const ImageDataHolder&) = default;
  ImageDataHolder& operator=(const ImageDataHolder&) = default;
  ImageDataHolder(ImageDataHolder&&) = default;
  ImageDataHolder& operator=(ImageDataHolder&&) = default;

  // The packet list itself (not a copy): the sender clears it once it has sent it.
  virtual std::vector<Packet>& Parts() { return imageParts; }
  virtual const std::vector<Packet>& Parts() const { return imageParts; }

  // Clears the packet list and hands its buffers, with their capacity, to the
  // next frame's holder.
  Storage releaseStorage();

  // Number of packets an image of `imageLength` bytes is cut into (0 for an empty image).
  static std::size_t partCount(std::size_t imageLength);

  // Reads the header of a datagram; none when it is shorter than HEADER_LENGTH.
  // The values are returned as written: checking them is the receiver's business.
  static std::optional<PacketHeader> readHeader(std::span<const std::uint8_t> datagram);

 private:
  static std::vector<Packet> prepareImageParts(std::int32_t frameId, std::span<const std::uint8_t> imageData);
  static void prepareImageParts(std::int32_t frameId, std::span<const std::uint8_t> imageData,
                                std::vector<Packet>& parts, std::vector<Packet>& spare);
  static void checkLength(std::int32_t frameId, std::size_t length);
  static void writePacket(Packet& part, std::int32_t frameId, std::span<const std::uint8_t> imageData,
                          std::size_t partIndex);
  static void writeVersion(Packet& part, std::int32_t version);
  static void writeFrameId(Packet& part, std::int32_t frameId);
  static void writeImageLength(Packet& part, std::int32_t imageLength);
  static void writePartIndex(Packet& part, std::int32_t partIndex);
  static void writeDataType(Packet& part, std::uint8_t type);
  static void writeBytes(Packet& bytes, std::size_t offset, std::int32_t value);

  std::vector<Packet> imageParts;
  std::vector<Packet> spareParts;  // reused buffers this frame did not need, kept for the next
};

}  // namespace rehabvr::streaming
