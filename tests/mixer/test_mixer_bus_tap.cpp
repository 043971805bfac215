// The offline taps on the mix bus: a listener sees the bus and each source's part of it,
// and listening changes no bit of the output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer/BusTap.h"
#include "tests/mixer/MixerTestSupport.h"

namespace {

using mixer_test::MixerFixture;

struct Kept : mixer::BusListener {
  std::vector<float> left, right;
  std::vector<int16_t> pcm;
  std::vector<std::vector<float>> sourceLeft = std::vector<std::vector<float>>(mixer::MaxVoiceTags);
  void Block(const mixer::BusBlock& b) override {
    left.insert(left.end(), b.left, b.left + b.frames);
    right.insert(right.end(), b.right, b.right + b.frames);
    pcm.insert(pcm.end(), b.pcm, b.pcm + 2 * b.frames);
    if (b.sourceLeft == nullptr) return;
    for (uint32_t t = 0; t < mixer::MaxVoiceTags; ++t) sourceLeft[t].insert(sourceLeft[t].end(), b.sourceLeft[t], b.sourceLeft[t] + b.frames);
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

INSTANTIATE_TEST_SUITE_P(Kernels, BusTap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Simd" : "Portable"; });

}  // namespace
