#include "rehabvr/streaming/ImageDataHolder.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace rehabvr::streaming {

namespace {

std::int32_t readInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::uint32_t value = std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
                              (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
  return static_cast<std::int32_t>(value);
}

}  // namespace

ImageDataHolder::ImageDataHolder(std::int32_t frameId, std::span<const std::uint8_t> imageData)
    : imageParts(prepareImageParts(frameId, imageData)) {}

ImageDataHolder::ImageDataHolder(std::int32_t frameId, std::span<const std::uint8_t> imageData, Storage storage)
    : imageParts(std::move(storage.parts)), spareParts(std::move(storage.spare)) {
  prepareImageParts(frameId, imageData, imageParts, spareParts);
}

std::size_t ImageDataHolder::partCount(std::size_t imageLength) {
  return (imageLength + MAX_PART_SIZE - 1) / MAX_PART_SIZE;
}

std::optional<PacketHeader> ImageDataHolder::readHeader(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < static_cast<std::size_t>(HEADER_LENGTH)) {
    return std::nullopt;
  }
  PacketHeader header;
  header.version = readInt32(datagram, 0);
  header.frameId = readInt32(datagram, 4);
  header.imageLength = readInt32(datagram, 8);
  header.partIndex = readInt32(datagram, 12);
  header.type = datagram[16];
  return header;
}

void ImageDataHolder::checkLength(std::int32_t frameId, std::size_t length) {
  // The length travels in a signed 32-bit field; a longer image would be announced
  // with a wrong length and could never be put together again.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("frame " + std::to_string(frameId) + ": image of " + std::to_string(length) +
                            " bytes is too long for a frame packet");
  }
}

void ImageDataHolder::writePacket(Packet& part, std::int32_t frameId, std::span<const std::uint8_t> imageData,
                                  std::size_t partIndex) {
  const std::size_t length = imageData.size();
  const std::size_t offset = partIndex * MAX_PART_SIZE;
  const std::size_t n = std::min<std::size_t>(length - offset, MAX_PART_SIZE);
  // Shrinking to the header keeps a reused buffer's capacity; the payload is then
  // appended, so no byte is written twice.
  part.resize(HEADER_LENGTH);
  writeVersion(part, VERSION);
  writeFrameId(part, frameId);
  writeImageLength(part, static_cast<std::int32_t>(length));
  writePartIndex(part, static_cast<std::int32_t>(partIndex));
  writeDataType(part, TYPE_JPEG);
  const auto first = imageData.begin() + static_cast<std::ptrdiff_t>(offset);
  part.insert(part.end(), first, first + static_cast<std::ptrdiff_t>(n));
}

std::vector<Packet> ImageDataHolder::prepareImageParts(std::int32_t frameId, std::span<const std::uint8_t> imageData) {
  const std::size_t length = imageData.size();
  checkLength(frameId, length);
  const std::size_t count = partCount(length);
  std::vector<Packet> parts;
  parts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = std::min<std::size_t>(length - i * MAX_PART_SIZE, MAX_PART_SIZE);
    Packet& part = parts.emplace_back();
    part.reserve(HEADER_LENGTH + n);  // a one-off holder allocates no more than it fills
    writePacket(part, frameId, imageData, i);
  }
  return parts;
}

void ImageDataHolder::prepareImageParts(std::int32_t frameId, std::span<const std::uint8_t> imageData,
                                        std::vector<Packet>& parts, std::vector<Packet>& spare) {
  const std::size_t length = imageData.size();
  checkLength(frameId, length);
  const std::size_t count = partCount(length);
  // Buffers move between the list and the spares, never destroyed, so a frame
  // with fewer parts does not cost the next, longer one an allocation.
  while (parts.size() > count) {
    spare.push_back(std::move(parts.back()));
    parts.pop_back();
  }
  parts.reserve(count);
  while (parts.size() < count) {
    if (spare.empty()) {
      parts.emplace_back();
    } else {
      parts.push_back(std::move(spare.back()));
      spare.pop_back();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].reserve(HEADER_LENGTH + MAX_PART_SIZE);
    writePacket(parts[i], frameId, imageData, i);
  }
}

ImageDataHolder::Storage ImageDataHolder::releaseStorage() {
  Storage storage{std::move(imageParts), std::move(spareParts)};
  imageParts.clear();  // a moved-from list is empty in practice; make it so in any case
  spareParts.clear();
  return storage;
}

void ImageDataHolder::writeVersion(Packet& part, std::int32_t version) { writeBytes(part, 0, version); }

void ImageDataHolder::writeFrameId(Packet& part, std::int32_t frameId) { writeBytes(part, 4, frameId); }

void ImageDataHolder::writeImageLength(Packet& part, std::int32_t imageLength) { writeBytes(part, 8, imageLength); }

void ImageDataHolder::writePartIndex(Packet& part, std::int32_t partIndex) { writeBytes(part, 12, partIndex); }

void ImageDataHolder::writeDataType(Packet& part, std::uint8_t type) { part[16] = type; }

void ImageDataHolder::writeBytes(Packet& bytes, std::size_t offset, std::int32_t value) {
  // Byte by byte, lowest first, so the layout does not depend on the host's byte order.
  const auto bits = static_cast<std::uint32_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(bits);
  bytes[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(bits >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(bits >> 24);
}

}  // namespace rehabvr::streaming
