// The capture the voice handlers share: a reader hands back the blocks behind it, but
// never the samples another reader keeps for its recording; a reader that leaves hands
// back what it kept; the last one to leave is told so.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/audio/capture_clip.hpp"
#include "voice/SharedCapture.hpp"

namespace rehabvr::voice {
namespace {

using host::audio::CaptureClip;
constexpr std::int64_t kBlock = CaptureClip::kBlockSamples;

// Which of the first `blocks` blocks still hold their samples (1) or read as silence (0).
std::vector<int> held(const CaptureClip& clip, int blocks) {
  std::vector<int> out;
  std::vector<float> one(1);
  for (int b = 0; b < blocks; ++b) {
    clip.read_captured(b * kBlock + kBlock / 2, one);
    out.push_back(one[0] != 0.0f ? 1 : 0);
  }
  return out;
}

TEST(SharedCapture, ReleasesAroundWhatOtherReadersKeep) {
  auto clip = std::make_shared<CaptureClip>(16 * kBlock, 44100);
  clip->write(std::vector<float>(static_cast<std::size_t>(10 * kBlock), 0.25f));
  SharedCapture share(clip);
  const int a = 0, b = 0;  // two readers, told apart by address
  share.join(&a);
  share.join(&b);
  EXPECT_EQ(share.readers(), 2u);
  // a records: it keeps blocks 2 and 3 (and part of 4); b hands back blocks 0 to 7.
  share.keep(&a, 2 * kBlock, 4 * kBlock + 100);
  share.release(&b, 0, 8 * kBlock);
  EXPECT_EQ(held(*clip, 10), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0, 1, 1}));
  // What a keeps for itself does not stop a releasing it.
  share.release(&a, 8 * kBlock, 9 * kBlock);
  EXPECT_EQ(held(*clip, 10), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0, 0, 1}));
  // a leaves during its recording: what only it kept goes; b is the last reader.
  EXPECT_FALSE(share.leave(&a));
  EXPECT_EQ(held(*clip, 10), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(share.leave(&b));
  EXPECT_EQ(share.readers(), 0u);
}

TEST(SharedCapture, KeptRangesOfSeveralReadersInAnyOrder) {
  auto clip = std::make_shared<CaptureClip>(16 * kBlock, 44100);
  clip->write(std::vector<float>(static_cast<std::size_t>(10 * kBlock), 0.5f));
  SharedCapture share(clip);
  const int a = 0, b = 0, c = 0;
  for (const int* r : {&a, &b, &c}) share.join(r);
  share.keep(&a, 6 * kBlock, 7 * kBlock);
  share.keep(&b, 1 * kBlock, 2 * kBlock);
  share.keep(&b, 2 * kBlock, 3 * kBlock);  // a new recording replaces the range kept
  share.release(&c, 0, 10 * kBlock);
  EXPECT_EQ(held(*clip, 10), (std::vector<int>{0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  share.keep_none(&a);
  share.release(&c, 0, 10 * kBlock);
  EXPECT_EQ(held(*clip, 10), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace rehabvr::voice
