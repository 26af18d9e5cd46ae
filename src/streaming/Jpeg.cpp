/*
 * Turns RGB pictures into JPEG and back through TurboJPEG handles that live as long as their
 * objects. Encoding reports failures by throwing, whereas the decoder's calls return no value and
 * leave the reason in `error_`. The encoder keeps its output buffer between calls, so a result
 * must be used or copied before the next encode.
 */
#include "rehabvr/streaming/Jpeg.hpp"

#include <turbojpeg.h>

#include <limits>
#include <stdexcept>

namespace rehabvr::streaming {

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {
  if (!handle_) throw std::runtime_error(std::string("cannot start the JPEG encoder: ") + tjGetErrorStr2(nullptr));
}

JpegEncoder::~JpegEncoder() { tjDestroy(handle_); }

std::span<const std::uint8_t> JpegEncoder::encode(std::span<const std::uint8_t> rgb, PictureSize size, int quality) {
  if (quality < kMinQuality || quality > kMaxQuality) {
    throw std::invalid_argument("JPEG quality " + std::to_string(quality) + " is outside 1 to 100");
  }
  // Rows must be packed without padding: 854 x 480 needs exactly 1229760 bytes. Widening before
  // multiplying keeps large sides from overflowing int.
  if (size.width <= 0 || size.height <= 0 ||
      rgb.size() != static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 3) {
    throw std::invalid_argument("picture of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " pixels given " + std::to_string(rgb.size()) + " bytes");
  }
  // The worst case for this size, so TurboJPEG never has to grow the buffer.
  const unsigned long bound = tjBufSize(size.width, size.height, TJSAMP_420);
  if (bound == static_cast<unsigned long>(-1)) {
    throw std::invalid_argument(std::string("picture too large for JPEG: ") + tjGetErrorStr2(handle_));
  }
  // Grows only, so a smaller picture later reuses the memory.
  if (buffer_.size() < bound) buffer_.resize(bound);
  unsigned char* out = buffer_.data();
  // Passed in as the room available; TurboJPEG replaces it with the JPEG's length.
  unsigned long outSize = buffer_.size();
  if (tjCompress2(handle_, rgb.data(), size.width, 0, size.height, TJPF_RGB, &out, &outSize, TJSAMP_420, quality,
                  TJFLAG_NOREALLOC) != 0) {
    throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle_));
  }
  // A view into `buffer_`, cut to the bytes written; the next encode overwrites them.
  return std::span<const std::uint8_t>(buffer_.data(), outSize);
}

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {
  if (!handle_) throw std::runtime_error(std::string("cannot start the JPEG decoder: ") + tjGetErrorStr2(nullptr));
}

JpegDecoder::~JpegDecoder() { tjDestroy(handle_); }

// Reads only the header, so damaged picture data further on can still go unnoticed here.
std::optional<PictureSize> JpegDecoder::size(std::span<const std::uint8_t> jpeg) {
  if (jpeg.empty() || jpeg.size() > std::numeric_limits<unsigned long>::max()) {
    error_ = "no JPEG data";
    return std::nullopt;
  }
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                          &colorspace) != 0) {
    error_ = tjGetErrorStr2(handle_);
    return std::nullopt;
  }
  return PictureSize{width, height};
}

// Takes the dimensions from the header to size `rgb` before decompressing. A header failure leaves
// `rgb` as it was; a later failure leaves it resized, with contents not to be used.
std::optional<PictureSize> JpegDecoder::decode(std::span<const std::uint8_t> jpeg, std::vector<std::uint8_t>& rgb) {
  const std::optional<PictureSize> found = size(jpeg);
  if (!found) return std::nullopt;
  rgb.resize(static_cast<std::size_t>(found->width) * static_cast<std::size_t>(found->height) * 3);
  // The pitch of 0 means tightly packed rows, matching the size computed above.
  if (tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), found->width, 0,
                    found->height, TJPF_RGB, 0) != 0) {
    error_ = tjGetErrorStr2(handle_);
    return std::nullopt;
  }
  return found;
}

}  // namespace rehabvr::streaming
