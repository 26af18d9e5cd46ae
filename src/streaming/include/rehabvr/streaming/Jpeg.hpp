#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rehabvr::streaming {

// Size of an RGB picture in pixels.
struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// A JPEG encoder (TurboJPEG) for tightly packed RGB8 pictures, rows top-down.
// It keeps its handle and its output buffer from one picture to the next, so
// encoding pictures of one size again and again allocates nothing.
// Not shared between threads: one encoder per thread.
class JpegEncoder {
 public:
  // Qualities outside this range are refused by encode().
  static constexpr int kMinQuality = 1;
  static constexpr int kMaxQuality = 100;

  JpegEncoder();  // throws std::runtime_error when TurboJPEG cannot start
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes `rgb` (width × height × 3 bytes) with 4:2:0 chroma subsampling and
  // returns the JPEG bytes, valid until the next call. Throws
  // std::invalid_argument for a size that does not match the pixels or a
  // quality outside 1 to 100, std::runtime_error when TurboJPEG fails.
  std::span<const std::uint8_t> encode(std::span<const std::uint8_t> rgb, PictureSize size, int quality);

 private:
  void* handle_ = nullptr;
  std::vector<std::uint8_t> buffer_;
};

// A JPEG decoder (TurboJPEG) to RGB8, rows top-down.
class JpegDecoder {
 public:
  JpegDecoder();  // throws std::runtime_error when TurboJPEG cannot start
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // The picture size from the JPEG header; none when the bytes are not a JPEG
  // image TurboJPEG can read.
  std::optional<PictureSize> size(std::span<const std::uint8_t> jpeg);
  // Decodes the whole picture into `rgb` (resized to width × height × 3);
  // none when the bytes cannot be decoded. `error()` then says why.
  std::optional<PictureSize> decode(std::span<const std::uint8_t> jpeg, std::vector<std::uint8_t>& rgb);
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace rehabvr::streaming
