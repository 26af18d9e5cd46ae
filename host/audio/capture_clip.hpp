#pragma once
// CaptureClip: the microphone's looping capture buffer. A fixed number of mono float
// samples at a sample rate; the microphone writes at the capture position, which
// wraps to 0 at the end (or, for a clip that does not loop, stops there).
//
// The clip is long (2000 s at 44100 Hz is 88,200,000 samples, 353 MB), so its memory
// is held in blocks that exist only where samples other than silence were written;
// every other sample reads as 0. A reader may also hand back the blocks it will not
// read again (release): their samples then read as 0 as well, and the block is kept
// for the next write, so steady capture allocates nothing.
//
// Besides the buffer index (position), the clip counts the samples captured since it
// started (captured): the sample captured as number t lies at index t mod length and
// is held while t >= captured - length. Reads by captured number (read_captured) give
// the samples in time order across the wrap, with samples never captured, no longer
// held or released reading as silence.
//
// Main thread only: a device's own thread hands its samples over through its source
// (see microphone.hpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rehabvr::host::audio {

class CaptureClip {
 public:
  static constexpr std::int64_t kBlockSamples = 1 << 15;  // 128 KiB of floats

  // length >= 1 samples at `rate` samples per second. Throws std::invalid_argument otherwise.
  CaptureClip(std::int64_t length, int rate, bool loop = true);
  CaptureClip(const CaptureClip&) = delete;
  CaptureClip& operator=(const CaptureClip&) = delete;

  std::int64_t length() const { return length_; }
  int rate() const { return rate_; }
  bool loop() const { return loop_; }
  double seconds() const { return static_cast<double>(length_) / rate_; }

  // The buffer index written next.
  std::int64_t position() const { return loop_ ? captured_ % length_ : std::min(captured_, length_); }
  // Samples captured since the clip started (grows past the length).
  std::int64_t captured() const { return captured_; }
  // A clip that does not loop is full once `length` samples were captured.
  bool full() const { return !loop_ && captured_ >= length_; }

  // Appends captured samples at the capture position (wrapping); writing silence into
  // a block that holds no memory takes none. A full clip ignores them.
  void write(std::span<const float> samples);
  // Appends `count` samples of silence.
  void write_silence(std::int64_t count);

  // The samples captured as numbers first .. first + out.size() - 1, in time order;
  // numbers below 0, at or above captured(), no longer held or released read as 0.
  void read_captured(std::int64_t first, std::span<float> out) const;
  // Samples from buffer index `offset` on (wrapping at the end of the buffer), as the
  // buffer holds them now.
  void read(std::int64_t offset, std::span<float> out) const;
  // Largest magnitude among the captured samples first .. first + count - 1 (0 for none).
  float peak_captured(std::int64_t first, std::int64_t count) const;

  // Hands back the blocks that hold only samples captured as numbers first .. end - 1:
  // they read as silence from now on. Blocks partly outside the range stay.
  void release_captured(std::int64_t first, std::int64_t end);

  // Bytes of sample memory held (blocks in use and kept for reuse).
  std::size_t resident_bytes() const;
  std::size_t blocks_in_use() const;

 private:
  using Block = std::unique_ptr<float[]>;
  // Calls fn(buffer index, captured number, count) for the held part of a captured
  // range, split where the buffer wraps and at block ends.
  template <class F>
  void for_each_held(std::int64_t first, std::int64_t count, F&& fn) const;
  float* block_for_write(std::int64_t block);
  void free_block(std::int64_t block);

  std::int64_t length_;
  int rate_;
  bool loop_;
  std::int64_t captured_ = 0;
  std::vector<Block> blocks_;   // one per kBlockSamples of the buffer; null: silence
  std::vector<Block> spare_;    // released blocks kept for reuse
};

}  // namespace rehabvr::host::audio
