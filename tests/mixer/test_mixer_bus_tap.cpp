// The offline taps on the mix bus: a listener sees the bus and each source's part of it,
// and listening changes no bit of the output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer/BusTap.h"
#include "mixer/MixKernel.h"
#include "tests/mixer/MixerTestSupport.h"

namespace {

using mixer_test::MixerFixture;

struct Kept : mixer::BusListener {
  std::vector<float> left, right;
  std::vector<int16_t> pcm;
  std::vector<std::vector<float>> sourceLeft = std::vector<std::vector<float>>(mixer::MaxVoiceTags);
  std::vector<std::vector<float>> sourceRight = std::vector<std::vector<float>>(mixer::MaxVoiceTags);
  std::vector<uint32_t> blockFrames, sounding;  // each block's length and the tags it says sounded
  void Block(const mixer::BusBlock& b) override {
    left.insert(left.end(), b.left, b.left + b.frames);
    right.insert(right.end(), b.right, b.right + b.frames);
    pcm.insert(pcm.end(), b.pcm, b.pcm + 2 * b.frames);
    blockFrames.push_back(b.frames);
    sounding.push_back(b.sourcesSounding);
    if (b.sourceLeft == nullptr) return;
    for (uint32_t t = 0; t < mixer::MaxVoiceTags; ++t) {
      sourceLeft[t].insert(sourceLeft[t].end(), b.sourceLeft[t], b.sourceLeft[t] + b.frames);
      sourceRight[t].insert(sourceRight[t].end(), b.sourceRight[t], b.sourceRight[t] + b.frames);
    }
  }
  // True when tag t's rows hold nothing but zeros in the block that starts at `from`.
  bool Silent(uint32_t t, size_t from, uint32_t frames) const {
    auto zeros = [&](const std::vector<float>& row) { return std::all_of(row.begin() + long(from), row.begin() + long(from + frames), [](float v) { return v == 0.0f; }); };
    return zeros(sourceLeft[t]) && zeros(sourceRight[t]);
  }
};

class BusTap : public MixerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MixerFixture::SetUp();
    if (GetParam()) MixerEnableMMX();
    std::vector<int16_t> noise(20000);
    uint32_t x = 12345;
    for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1103515245u + 12345u) >> 16);
    UseSamples(noise);
  }
  void TearDown() override {
    MixerSetBusListener(nullptr, false);
    MixerFixture::TearDown();
  }
  // Three voices: two of tag 1 and one of tag 2, loud enough to clip now and then; the
  // tag 2 voice is stopped midway.
  std::vector<int16_t> Perform(uint32_t onlyTag = 0) {
    const std::vector<std::pair<uint32_t, uint32_t>> voices = {{1, 44100}, {1, 61000}, {2, 30011}};
    MixerVoiceHandle last = 0;
    for (auto [tag, rate] : voices) {
      if (onlyTag != 0 && tag != onlyTag) continue;
      MixerSetVoiceTag(tag);
      last = Play(rate);
    }
    std::vector<int16_t> out = Render(3001);
    MixerStopSample(last, 1);
    const std::vector<int16_t> rest = Render(12000);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
};

TEST_P(BusTap, ListeningBySourceKeepsEveryBitOfTheOutput) {
  const std::vector<int16_t> plain = Perform();
  MixerOpen(20, 44100);
  if (GetParam()) MixerEnableMMX();
  Kept kept;
  MixerSetBusListener(&kept, true);
  const std::vector<int16_t> tapped = Perform();
  EXPECT_EQ(tapped, plain);
  EXPECT_EQ(kept.pcm, plain);
  // The bus is unclipped: some of it lies past the 16-bit limits the output holds it to.
  EXPECT_GT(*std::max_element(kept.left.begin(), kept.left.end()), 32767.0f);
}

TEST_P(BusTap, EachSourceHoldsItsOwnVoicesAndTheyAddUpToTheBus) {
  Kept kept;
  MixerSetBusListener(&kept, true);
  Perform();
  for (size_t k = 0; k < kept.left.size(); ++k) {
    ASSERT_NEAR(kept.sourceLeft[1][k] + kept.sourceLeft[2][k], kept.left[k], 0.01f) << k;
  }
  for (uint32_t t : {0u, 3u, mixer::MaxVoiceTags - 1}) {
    EXPECT_TRUE(std::all_of(kept.sourceLeft[t].begin(), kept.sourceLeft[t].end(), [](float v) { return v == 0.0f; })) << t;
  }
  // Tag 2's part is what its voice alone puts on the bus.
  MixerOpen(20, 44100);
  if (GetParam()) MixerEnableMMX();
  Kept alone;
  MixerSetBusListener(&alone, true);
  Perform(2);
  EXPECT_EQ(alone.left, kept.sourceLeft[2]);
}

TEST_P(BusTap, TagsPastTheLastShareTheLastAndAListenerStartsAtTagZero) {
  MixerSetVoiceTag(1000);
  EXPECT_EQ(MixerVoiceTag(), mixer::MaxVoiceTags - 1);
  Kept kept;
  MixerSetBusListener(&kept, false);
  EXPECT_EQ(MixerVoiceTag(), 0);
  Perform();
  EXPECT_EQ(kept.pcm.size(), 2u * (3001 + 12000));
  EXPECT_TRUE(kept.sourceLeft[1].empty());  // not asked for by source
}

// A block names the tags that sounded in it; every other tag's rows are zeros, also
// the rows of a tag that sounded in an earlier block.
TEST_P(BusTap, ABlockNamesTheSourcesThatSoundedAndTheOthersHoldNothing) {
  Kept kept;
  MixerSetBusListener(&kept, true);
  Perform();
  constexpr uint32_t both = 1u << 1 | 1u << 2;
  ASSERT_GT(kept.sounding.size(), 10u);
  EXPECT_EQ(kept.sounding.front(), both);
  EXPECT_EQ(kept.sounding.back(), 1u << 1) << "tag 2 stopped, tag 1's longer voice still sounds";
  size_t from = 0, tag2Ended = 0;
  for (size_t b = 0; b < kept.sounding.size(); from += kept.blockFrames[b], ++b) {
    if (tag2Ended == 0 && (kept.sounding[b] & 1u << 2) == 0) tag2Ended = from;
    for (uint32_t t = 0; t < mixer::MaxVoiceTags; ++t) {
      if ((kept.sounding[b] >> t & 1) == 0) {
        ASSERT_TRUE(kept.Silent(t, from, kept.blockFrames[b])) << "tag " << t << ", block " << b;
      }
    }
  }
  EXPECT_GE(tag2Ended, 3001u);
  EXPECT_LE(tag2Ended, 3001u + MixerStopRampFrames + mixer::BlockFrames);
}

// A source that stops leaves nothing behind in later blocks, short or long.
TEST_P(BusTap, AStoppedSourceLeavesNothingInBlocksOfAnyLength) {
  Kept kept;
  MixerSetBusListener(&kept, true);
  MixerSetVoiceTag(3);
  const MixerVoiceHandle voice = Play(44100);
  Render(256);
  MixerStopSample(voice, 1);
  Render(256);  // the fade ends inside this block
  ASSERT_EQ(kept.sounding, (std::vector<uint32_t>{1u << 3, 1u << 3}));
  ASSERT_FALSE(kept.Silent(3, 256, 64));
  Render(100);
  Render(512);
  EXPECT_EQ(kept.sounding, (std::vector<uint32_t>{1u << 3, 1u << 3, 0, 0, 0}));
  EXPECT_TRUE(kept.Silent(3, 512, 100 + 512));
}

// A listener that follows another finds no sound left in the rows by the one before.
TEST_P(BusTap, ANewListenerFindsNothingLeftByTheLast) {
  Kept first;
  MixerSetBusListener(&first, true);
  MixerSetVoiceTag(3);
  Play(44100);
  Render(1000);
  ASSERT_FALSE(first.Silent(3, 744, 256));
  MixerOpen(20, 44100);  // the voices gone with the last block's rows still written
  if (GetParam()) MixerEnableMMX();
  Kept second;
  MixerSetBusListener(&second, true);
  Render(600);
  for (uint32_t t = 0; t < mixer::MaxVoiceTags; ++t) EXPECT_TRUE(second.Silent(t, 0, 600)) << t;
  EXPECT_TRUE(std::all_of(second.sounding.begin(), second.sounding.end(), [](uint32_t m) { return m == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Kernels, BusTap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Simd" : "Portable"; });

}  // namespace
