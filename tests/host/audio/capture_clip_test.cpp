// The looping capture buffer: positions and the wrap, reads in time order with
// silence where nothing was captured, and memory held only where sound was written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/audio/capture_clip.hpp"

namespace rehabvr::host::audio {
namespace {

using ::testing::ElementsAre;

std::vector<float> ramp(std::int64_t first, std::int64_t count) {
  std::vector<float> v(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(first + i + 1);
  return v;
}

std::vector<float> read(const CaptureClip& c, std::int64_t first, std::int64_t count) {
  std::vector<float> out(static_cast<std::size_t>(count), -1.0f);
  c.read_captured(first, out);
  return out;
}

TEST(CaptureClip, RejectsEmptyClipsAndRates) {
  EXPECT_THROW(CaptureClip(0, 44100), std::invalid_argument);
  EXPECT_THROW(CaptureClip(10, 0), std::invalid_argument);
}

TEST(CaptureClip, ReadsBeforeTheFirstSampleAndAfterTheLastAsSilence) {
  CaptureClip c(100, 44100);
  c.write(ramp(0, 5));  // samples 1..5 as numbers 0..4
  EXPECT_EQ(c.position(), 5);
  EXPECT_THAT(read(c, -3, 10), ElementsAre(0, 0, 0, 1, 2, 3, 4, 5, 0, 0));
  EXPECT_EQ(c.peak_captured(-4096, 4096), 0.0f);
  EXPECT_EQ(c.peak_captured(-4091, 4096), 5.0f);
}

TEST(CaptureClip, WindowAcrossTheWrapIsInTimeOrder) {
  // Lengths that wrap inside a block and at a block's end, in one write and in pieces.
  for (const std::int64_t length :
       {std::int64_t{1000}, CaptureClip::kBlockSamples + 10, 2 * CaptureClip::kBlockSamples}) {
    for (const std::int64_t piece : {std::int64_t{7}, length}) {
      CaptureClip c(length, 44100);
      const std::int64_t total = length + length / 2;
      for (std::int64_t t = 0; t < total; t += piece) c.write(ramp(t, std::min(piece, total - t)));
      EXPECT_EQ(c.captured(), total);
      EXPECT_EQ(c.position(), total % length);
      // The last 20 before the wrap and 20 after it, read by time.
      const auto got = read(c, length - 20, 40);
      EXPECT_EQ(got, ramp(length - 20, 40)) << length << " " << piece;
      // Overwritten samples read as silence, the held ones as written.
      const auto old = read(c, total - length - 2, 4);
      EXPECT_THAT(old, ElementsAre(0, 0, total - length + 1, total - length + 2)) << length;
      // The buffer as it holds them now, by index.
      std::vector<float> raw(3);
      c.read(length - 1, raw);
      EXPECT_THAT(raw, ElementsAre(length, length + 1, length + 2));
    }
  }
}

TEST(CaptureClip, PeakIsTheLargestMagnitudeOfTheRangeAndPassesOverNotANumber) {
  // Ranges of every length up to a few vector widths past each start, across the wrap
  // and a block's end; the largest magnitude sits at each position in turn, a sample that
  // is not a number sits among the others.
  const std::int64_t length = CaptureClip::kBlockSamples + 40;
  CaptureClip c(length, 44100);
  std::vector<float> samples(static_cast<std::size_t>(length + 100));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(i % 7) * 0.01f * (i % 2 == 0 ? 1.0f : -1.0f);
  const std::size_t nan_at = samples.size() - 30;
  samples[nan_at] = std::numeric_limits<float>::quiet_NaN();
  c.write(samples);
  const auto total = static_cast<std::int64_t>(samples.size());
  auto reference = [&](std::int64_t first, std::int64_t count) {
    float peak = 0.0f;
    for (std::int64_t t = std::max(first, total - length); t < std::min(first + count, total); ++t)
      peak = std::max(peak, std::fabs(samples[static_cast<std::size_t>(t)]));
    return peak;
  };
  for (const std::int64_t first : {total - 60, total - 41, total - length, std::int64_t{length - 3}}) {
    for (std::int64_t count = 0; count <= 40; ++count) {
      EXPECT_EQ(c.peak_captured(first, count), reference(first, count)) << first << " " << count;
      // The loudest sample at the range's last position.
      const std::int64_t last = first + count - 1;
      if (count == 0 || last < total - length || last >= total || last == static_cast<std::int64_t>(nan_at)) continue;
      CaptureClip d(length, 44100);
      std::vector<float> with = samples;
      with[static_cast<std::size_t>(last)] = -0.9f;
      d.write(with);
      EXPECT_EQ(d.peak_captured(first, count), 0.9f) << first << " " << count;
    }
  }
}

TEST(CaptureClip, ASampleThatIsNotANumberHidesNoLouderOneBeforeOrAfterIt) {
  // The loudest sample, then one that is not a number, then a quieter one, at distances
  // of one and of several vector widths.
  for (const std::size_t gap : {std::size_t{1}, std::size_t{8}, std::size_t{16}}) {
    CaptureClip c(1000, 44100);
    std::vector<float> samples(64, 0.0f);
    samples[3] = -0.5f;
    samples[3 + gap] = std::numeric_limits<float>::quiet_NaN();
    samples[3 + 2 * gap] = 0.1f;
    c.write(samples);
    EXPECT_EQ(c.peak_captured(0, 64), 0.5f) << gap;
    EXPECT_EQ(c.peak_captured(3 + gap, 61 - gap), 0.1f) << gap;
  }
}

TEST(CaptureClip, SilenceTakesNoMemoryAndSoundTakesOnlyItsBlocks) {
  CaptureClip c(88200000, 44100);
  c.write_silence(30 * 60 * 44100);
  EXPECT_EQ(c.resident_bytes(), 0u);
  c.write(std::vector<float>(100, 0.25f));
  EXPECT_EQ(c.blocks_in_use(), 1u);
  EXPECT_EQ(c.resident_bytes(), CaptureClip::kBlockSamples * sizeof(float));
  c.write_silence(3 * CaptureClip::kBlockSamples);
  EXPECT_EQ(c.blocks_in_use(), 1u);
  EXPECT_EQ(c.peak_captured(c.captured() - 3 * CaptureClip::kBlockSamples - 100, 100), 0.25f);
}

TEST(CaptureClip, ReleasedBlocksReadAsSilenceAndAreReused) {
  CaptureClip c(10 * CaptureClip::kBlockSamples, 44100);
  const std::int64_t b = CaptureClip::kBlockSamples;
  c.write(std::vector<float>(static_cast<std::size_t>(4 * b), 0.5f));
  EXPECT_EQ(c.blocks_in_use(), 4u);
  // A range that covers blocks 0 and 1 whole and block 2 in part releases two.
  c.release_captured(0, 2 * b + 5);
  EXPECT_EQ(c.blocks_in_use(), 2u);
  EXPECT_THAT(read(c, 2 * b - 1, 2), ElementsAre(0.0f, 0.5f));
  const std::size_t held = c.resident_bytes();
  c.write(std::vector<float>(static_cast<std::size_t>(2 * b), 0.5f));
  EXPECT_EQ(c.blocks_in_use(), 4u);
  EXPECT_EQ(c.resident_bytes(), held);  // the released blocks came back into use
}

TEST(CaptureClip, ClipThatDoesNotLoopStopsWhenFull) {
  CaptureClip c(10, 44100, false);
  c.write(ramp(0, 25));
  EXPECT_TRUE(c.full());
  EXPECT_EQ(c.position(), 10);
  EXPECT_EQ(read(c, 0, 10), ramp(0, 10));
}

}  // namespace
}  // namespace rehabvr::host::audio
