#include "host/audio/capture_clip.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace rehabvr::host::audio {

namespace {
// Spare blocks kept for reuse beyond those in use: enough for a reader that releases
// as it goes, without holding on to a whole past recording.
constexpr std::size_t kMaxSpareBlocks = 8;

bool all_zero(const float* p, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i)
    if (p[i] != 0.0f) return false;
  return true;
}
}  // namespace

CaptureClip::CaptureClip(std::int64_t length, int rate, bool loop) : length_(length), rate_(rate), loop_(loop) {
  if (length < 1) throw std::invalid_argument("a capture clip needs at least one sample");
  if (rate < 1) throw std::invalid_argument("a capture clip needs a sample rate of at least 1 per second");
  blocks_.resize(static_cast<std::size_t>((length + kBlockSamples - 1) / kBlockSamples));
}

float* CaptureClip::block_for_write(std::int64_t block) {
  Block& b = blocks_[static_cast<std::size_t>(block)];
  if (!b) {
    if (!spare_.empty()) {
      b = std::move(spare_.back());
      spare_.pop_back();
    } else {
      b = std::make_unique<float[]>(static_cast<std::size_t>(kBlockSamples));
    }
    std::fill_n(b.get(), kBlockSamples, 0.0f);
  }
  return b.get();
}

void CaptureClip::free_block(std::int64_t block) {
  Block& b = blocks_[static_cast<std::size_t>(block)];
  if (!b) return;
  if (spare_.size() < kMaxSpareBlocks) spare_.push_back(std::move(b));
  b.reset();
}

void CaptureClip::write(std::span<const float> samples) {
  const float* src = samples.data();
  std::int64_t left = static_cast<std::int64_t>(samples.size());
  if (!loop_) left = std::min(left, std::max<std::int64_t>(0, length_ - captured_));
  while (left > 0) {
    const std::int64_t index = captured_ % length_;
    const std::int64_t block = index / kBlockSamples;
    const std::int64_t in_block = index % kBlockSamples;
    const std::int64_t n = std::min({left, kBlockSamples - in_block, length_ - index});
    Block& b = blocks_[static_cast<std::size_t>(block)];
    if (b || !all_zero(src, n))
      std::memcpy(block_for_write(block) + in_block, src, static_cast<std::size_t>(n) * sizeof(float));
    src += n;
    left -= n;
    captured_ += n;
  }
}

void CaptureClip::write_silence(std::int64_t count) {
  if (!loop_) count = std::min(count, std::max<std::int64_t>(0, length_ - captured_));
  // More than a whole buffer of silence: only the last `length` samples matter.
  if (count > length_) {
    const std::int64_t whole = (count - length_) / length_ * length_;
    captured_ += whole;
    count -= whole;
  }
  while (count > 0) {
    const std::int64_t index = captured_ % length_;
    const std::int64_t block = index / kBlockSamples;
    const std::int64_t in_block = index % kBlockSamples;
    const std::int64_t block_len = std::min(kBlockSamples, length_ - block * kBlockSamples);
    const std::int64_t n = std::min({count, block_len - in_block, length_ - index});
    Block& b = blocks_[static_cast<std::size_t>(block)];
    if (b) {
      if (in_block == 0 && n == block_len)
        free_block(block);
      else
        std::fill_n(b.get() + in_block, n, 0.0f);
    }
    count -= n;
    captured_ += n;
  }
}

template <class F>
void CaptureClip::for_each_held(std::int64_t first, std::int64_t count, F&& fn) const {
  // The held captured numbers: the last `length` (a looping clip) or the first `length`.
  const std::int64_t held_from = loop_ ? std::max<std::int64_t>(0, captured_ - length_) : 0;
  const std::int64_t held_to = loop_ ? captured_ : std::min(captured_, length_);
  std::int64_t t = std::max(first, held_from);
  const std::int64_t end = std::min(first + count, held_to);
  while (t < end) {
    const std::int64_t index = t % length_;
    const std::int64_t in_block = index % kBlockSamples;
    const std::int64_t n = std::min({end - t, kBlockSamples - in_block, length_ - index});
    fn(index, t, n);
    t += n;
  }
}

void CaptureClip::read_captured(std::int64_t first, std::span<float> out) const {
  std::fill(out.begin(), out.end(), 0.0f);
  for_each_held(first, static_cast<std::int64_t>(out.size()), [&](std::int64_t index, std::int64_t t, std::int64_t n) {
    const Block& b = blocks_[static_cast<std::size_t>(index / kBlockSamples)];
    if (b)
      std::memcpy(out.data() + (t - first), b.get() + index % kBlockSamples,
                  static_cast<std::size_t>(n) * sizeof(float));
  });
}

void CaptureClip::read(std::int64_t offset, std::span<float> out) const {
  std::int64_t index = ((offset % length_) + length_) % length_;
  for (float& v : out) {
    const Block& b = blocks_[static_cast<std::size_t>(index / kBlockSamples)];
    v = b ? b[static_cast<std::size_t>(index % kBlockSamples)] : 0.0f;
    if (++index == length_) index = 0;
  }
}

float CaptureClip::peak_captured(std::int64_t first, std::int64_t count) const {
  float peak = 0.0f;
  for_each_held(first, count, [&](std::int64_t index, std::int64_t, std::int64_t n) {
    const Block& b = blocks_[static_cast<std::size_t>(index / kBlockSamples)];
    if (!b) return;
    const float* p = b.get() + index % kBlockSamples;
    // Eight running maxima side by side, which the compiler keeps in one vector register:
    // one running maximum would wait on the previous comparison at every sample. A sample
    // that is not a number is passed over, as by std::max (v > m is false for it).
    constexpr std::int64_t kLanes = 8;
    std::array<float, kLanes> m{};
    std::int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      for (std::int64_t j = 0; j < kLanes; ++j) {
        const float v = std::fabs(p[i + j]);
        m[j] = v > m[j] ? v : m[j];
      }
    for (; i < n; ++i) m[0] = std::max(m[0], std::fabs(p[i]));
    for (float v : m) peak = std::max(peak, v);
  });
  return peak;
}

void CaptureClip::release_captured(std::int64_t first, std::int64_t end) {
  const std::int64_t held_from = loop_ ? std::max<std::int64_t>(0, captured_ - length_) : 0;
  first = std::max(first, held_from);
  end = std::min(end, loop_ ? captured_ : std::min(captured_, length_));
  if (end <= first) return;
  const bool wrapped = loop_ && captured_ >= length_;
  const std::int64_t head = captured_ % length_;
  // The captured number of the sample that buffer index i holds (-1: never written).
  auto number = [&](std::int64_t i) -> std::int64_t {
    if (wrapped) return captured_ - length_ + ((i - head + length_) % length_);
    return i < captured_ ? i : -1;
  };
  // A block goes when the oldest and the newest sample it holds both lie in the range.
  std::int64_t t = first;
  for (std::size_t visited = 0; t < end && visited <= blocks_.size(); ++visited) {
    const std::int64_t index = t % length_;
    const std::int64_t block = index / kBlockSamples;
    const std::int64_t bs = block * kBlockSamples;
    const std::int64_t be = std::min(bs + kBlockSamples, length_);  // one past the block's last index
    std::int64_t oldest, newest;
    if (wrapped && head > bs && head < be) {
      oldest = number(head);
      newest = number(head - 1);
    } else {
      oldest = number(bs);
      newest = number(be - 1);
      if (newest < 0) newest = captured_ - 1;  // partly written: its newest is the latest sample
    }
    if (oldest >= first && newest < end) free_block(block);
    t += be - index;
  }
}

std::size_t CaptureClip::blocks_in_use() const {
  return static_cast<std::size_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b != nullptr; }));
}

std::size_t CaptureClip::resident_bytes() const {
  return (blocks_in_use() + spare_.size()) * static_cast<std::size_t>(kBlockSamples) * sizeof(float);
}

}  // namespace rehabvr::host::audio
