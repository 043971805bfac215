// Opening, starting, stopping and mixing voices, on both kernels.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "mixer/MixKernel.h"
#include "tests/mixer/MixerTestSupport.h"
#include "tests/mixer/SignalMeasure.h"

namespace {

using mixer_test::MakeRecord;
using mixer_test::MixerFixture;

// Rates from 8000 to 192000 are accepted, both ends included. The cases on either side of each end
// pin the limits.
TEST(MixerOpen, ReportsUnusableRates) {
  struct Case {
    int32_t rate;
    int32_t error;
  };
  for (const Case c : {Case{0, 257}, Case{-44100, 257}, Case{7999, 257}, Case{8000, 0}, Case{44100, 0},
                       Case{192000, 0}, Case{192001, 257}}) {
    MixerOpen(20, c.rate);
    EXPECT_EQ(MixerError(), c.error) << c.rate;
  }
  // The last case was refused, so a usable rate is set again for whatever runs next.
  MixerOpen(20, 44100);
}

TEST(MixerOpen, ReportsAccelerationAfterEnabling) {
  MixerOpen(20, 44100);
  MixerEnableMMX();
  EXPECT_EQ(MixerError(), mixer::SimdKernelsAvailable() ? MixerAccelerated : MixerNotAccelerated);
#if defined(__x86_64__)
  // The check above takes its expectation from SimdKernelsAvailable itself. This one asks the
  // processor, so wrongly reporting no kernels is caught too.
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(MixerError(), MixerAccelerated);
  }
#endif
  MixerOpen(20, 44100);
  EXPECT_EQ(MixerError(), 0);
}

class KernelChoice : public MixerFixture {
 protected:
  // Voices at several rates, levels and pans over noise, one of them stopped midway.
  std::vector<int16_t> Mix(int32_t resampler, bool accelerated) {
    MixerSetResampler(resampler);
    // Opening comes before enabling, because opening again resets the status that enabling sets.
    MixerOpen(20, 44100);
    if (accelerated) MixerEnableMMX();
    MixerVoiceHandle last = 0;
    for (const uint32_t rate : {8000u, 22050u, 30011u, 44100u, 61000u, 150000u}) {
      // Level and pan follow from the rate: 8000 gives volume -2000 and pan 500, 30011 gives -11
      // and -2489. Each voice thus has its own mix and every run has the same.
      last = Play(rate, static_cast<int16_t>(-int32_t(rate % 3000)), static_cast<int16_t>(int32_t(rate % 5000) - 2500));
    }
    // An odd frame count leaves a remainder after any even-sized group of frames, so the kernels'
    // tail handling is compared as well. The fastest voice has used about 3405 of its 30000
    // samples here and is still sounding when stopped.
    std::vector<int16_t> out = Render(1001);
    MixerStopSample(last, 1);
    const std::vector<int16_t> rest = Render(3000);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
};

TEST_F(KernelChoice, AcceleratedMixingGivesTheSameBits) {
  if (!mixer::SimdKernelsAvailable()) {
    GTEST_SKIP() << "no SIMD kernels on this machine";
  }
  std::vector<int16_t> noise(30000);
  uint32_t seed = 1;
  // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The upper 16
  // bits become the sample.
  for (int16_t& v : noise) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
  UseSamples(noise);
  for (const int32_t resampler : {MixerResamplerLinear, MixerResamplerSinc}) {
    const std::vector<int16_t> portable = Mix(resampler, false);
    EXPECT_EQ(Mix(resampler, true), portable) << resampler;
    // Five voices of the previous run still had data left, so equal output also shows that nothing
    // of them carries over into the next one.
    EXPECT_EQ(Mix(resampler, true), portable) << "a second performance, resampler " << resampler;
    // Two silent mixes would be equal too, so the right channel must hold sound.
    EXPECT_NE(signal_measure::PeakAbs(signal_measure::Channel(portable, 1)), 0.0);
  }
  EXPECT_NE(Mix(MixerResamplerLinear, true), Mix(MixerResamplerSinc, true)) << "the choice is heard";
}

// Each case runs on the portable and on the SIMD kernels.
class Voices : public MixerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MixerFixture::SetUp();
    if (GetParam()) {
      if (!mixer::SimdKernelsAvailable()) {
        // The skip returns from SetUp, and the test body does not run.
        GTEST_SKIP() << "no SIMD kernels on this machine";
      }
      MixerEnableMMX();
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Voices, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "simd" : "portable"; });

TEST_P(Voices, RefusesRecordsOutsideTheirData) {
  // 1000 samples are 2000 bytes. Offsets count bytes and lengths count samples: 1000 + 2 * 501 =
  // 2002 runs past the end, while 1000 + 2 * 500 = 2000 below just fits. One sample is refused
  // because a voice needs two neighbours, and 0xFFFFFFC0 is -64 as a signed number.
  UseSamples(std::vector<int16_t>(1000, 1000));
  struct Case {
    const char* name;
    uint32_t offset, length, rate;
  };
  for (const Case c : {Case{"odd offset", 1, 10, 22050}, Case{"past the base", 2000, 2, 22050},
                       Case{"running past the base", 1000, 501, 22050}, Case{"one sample", 0, 1, 22050},
                       Case{"no samples", 0, 0, 22050}, Case{"rate 0", 0, 1000, 0},
                       Case{"length below zero", 0, 0xFFFFFFC0, 22050}}) {
    const auto record = MakeRecord(c.offset, c.length);
    EXPECT_EQ(MixerPlaySampleAtRate(record.data(), 1, c.rate), 0) << c.name;
    EXPECT_EQ(MixerActiveVoices(), 0) << c.name;
  }
  const auto fits = MakeRecord(1000, 500);
  EXPECT_NE(MixerPlaySampleAtRate(fits.data(), 1, 22050), 0);
  MixerSetSampleBase(nullptr, 0);
  EXPECT_EQ(MixerPlaySampleAtRate(fits.data(), 1, 22050), 0) << "no sample base";
}

TEST_P(Voices, StartsUpToTheLimitAndRefusesBeyond) {
  UseSamples(std::vector<int16_t>(1000, 10));
  std::set<uint16_t> handles;
  for (int i = 0; i < MixerMaxVoices; ++i) handles.insert(Play(22050));
  // The set drops duplicates, so a full count means that the handles differ. 0 is what a refused
  // start returns and must not be among them.
  EXPECT_EQ(handles.size(), size_t(MixerMaxVoices));
  EXPECT_EQ(handles.count(0), 0u);
  EXPECT_EQ(MixerActiveVoices(), MixerMaxVoices);
  EXPECT_EQ(Play(22050), 0);
  EXPECT_EQ(MixerActiveVoices(), MixerMaxVoices);
  EXPECT_EQ(Render(1)[0], 10 * MixerMaxVoices) << "every voice is mixed";
}

TEST_P(Voices, EndsAfterItsLengthAtItsRate) {
  // The last usable position lies before length - 1, so the frame count is (length - 1) / step
  // rounded up. For 1000 samples at 33075 the step is 0.75 and 999 / 0.75 = 1332; at 88200 it is 2
  // and 999 / 2 rounds up to 500.
  struct Case {
    uint32_t length, rate, frames;
  };
  // A voice sounds while both neighbours of its position lie inside its data.
  for (const Case c : {Case{1000, 22050, 1998}, Case{1000, 44100, 999}, Case{1000, 33075, 1332},
                       Case{1000, 88200, 500}, Case{2, 22050, 2}}) {
    UseSamples(std::vector<int16_t>(c.length, 500));
    ASSERT_NE(Play(c.rate), 0);
    Render(c.frames - 1);
    EXPECT_EQ(MixerActiveVoices(), 1) << c.rate;
    const auto last = Render(1);
    EXPECT_EQ(last[0], 500) << c.rate;
    EXPECT_EQ(MixerActiveVoices(), 0) << c.rate;
    EXPECT_EQ(Render(1)[0], 0) << c.rate;
  }
}

TEST_P(Voices, StaleHandleNeverStopsALaterVoice) {
  UseSamples(std::vector<int16_t>(1000, 500));
  const MixerVoiceHandle first = Play(44100);
  // At one sample per frame the voice ends after 999 frames, so its place is free for the second.
  Render(1000);
  ASSERT_EQ(MixerActiveVoices(), 0);
  const MixerVoiceHandle second = Play(44100);
  ASSERT_NE(second, first);
  MixerStopSample(first, 1);
  MixerStopSample(0, 1);
  // A voice stopped by mistake would have faded out by the end of the ramp, so one still active
  // was not touched.
  Render(MixerStopRampFrames);
  EXPECT_EQ(MixerActiveVoices(), 1);
}

// 16-bit handles with a per-slot generation came round again after 510 starts in one
// slot, and a late stop of the first voice then cut the 511th.
TEST_P(Voices, HandlesNeverRepeatHoweverOftenASlotIsReused) {
  UseSamples(std::vector<int16_t>(1000, 500));
  const MixerVoiceHandle first = Play(44100);
  std::set<MixerVoiceHandle> seen{first};
  MixerVoiceHandle latest = first;
  for (int i = 0; i < 2000; ++i) {
    MixerCloseDS();  // silences the voice: the next start takes the same slot
    latest = Play(44100);
    ASSERT_TRUE(seen.insert(latest).second) << "handle repeated after " << i + 1 << " reuses";
  }
  MixerStopSample(first, 1);
  Render(MixerStopRampFrames);
  EXPECT_EQ(MixerActiveVoices(), 1) << "a stale handle stops nothing";
  // The current handle still works, which shows that the stale one was ignored for being stale and
  // not because stopping does nothing.
  MixerStopSample(latest, 1);
  Render(MixerStopRampFrames);
  EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_P(Voices, AppliesVolumeAndPanInLogarithmicUnits) {
  struct Case {
    int16_t volume, pan;
    int16_t left, right;
  };
  // Every 2048 units halve the level, and volume above 0 adds nothing. Positive pan lowers the
  // left side, negative pan the right. With volume -2048 and pan -4096 the left is 16000 / 2 =
  // 8000 and the right is 8000 / 4 = 2000.
  UseSamples(std::vector<int16_t>(1000, 16000));
  for (const Case c : {Case{0, 0, 16000, 16000}, Case{-2048, 0, 8000, 8000}, Case{-4096, 0, 4000, 4000},
                       Case{-32768, 0, 0, 0}, Case{1000, 0, 16000, 16000}, Case{0, -32768, 16000, 0},
                       Case{0, 2048, 8000, 16000}, Case{-2048, -4096, 8000, 2000}, Case{0, 30720, 0, 16000}}) {
    ASSERT_NE(Play(44100, c.volume, c.pan), 0);
    const auto out = Render(10);
    // Values 10 and 11 are the two sides of frame 5.
    EXPECT_EQ(out[10], c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(out[11], c.right) << c.volume << " " << c.pan;
    MixerCloseDS();
  }
}

TEST_P(Voices, MixBusSaturatesInsteadOfWrapping) {
  UseSamples(std::vector<int16_t>(1000, 30000));
  Play(44100);
  Play(44100);
  // The sum is 60000, which would wrap to -5536 in 16 bits.
  EXPECT_EQ(Render(4)[4], 32767);
  MixerCloseDS();
  UseSamples(std::vector<int16_t>(1000, -30000));
  Play(44100);
  Play(44100);
  // Panned fully left, this voice brings the left sum to -90000 while the right stays at -60000.
  // Wrapped, they would read -25536 and 5536.
  Play(44100, 0, -32768);
  const auto out = Render(4);
  EXPECT_EQ(out[4], -32768);
  EXPECT_EQ(out[5], -32768);
}

TEST_P(Voices, StopFadesOutOverTheRamp) {
  constexpr int16_t level = 20000;
  struct Case {
    int32_t resampler;
    double waver;  // how far the steady level moves with the phase
  };
  for (const Case c : {Case{MixerResamplerLinear, 1}, Case{MixerResamplerSinc, 4}}) {
    MixerSetResampler(c.resampler);
    UseSamples(std::vector<int16_t>(10000, level));
    // At 44100 the linear voice lands on whole samples. 30011 puts the sinc voice between samples,
    // so its phase changes from frame to frame.
    const MixerVoiceHandle handle = Play(c.resampler == MixerResamplerLinear ? 44100 : 30011);
    Render(100);
    MixerStopSample(handle, 1);
    // The two halves together are exactly one ramp. If the second stop restarted it, the voice
    // would still be active after them.
    const auto fade = signal_measure::Channel(Render(MixerStopRampFrames / 2), 0);
    MixerStopSample(handle, 1);  // a second stop does not restart the ramp
    const auto rest = signal_measure::Channel(Render(MixerStopRampFrames / 2), 0);
    EXPECT_EQ(MixerActiveVoices(), 0) << c.resampler;
    // The fade begins at the full level: exactly for linear, where the tolerance is 0, and within
    // 3 for sinc.
    EXPECT_NEAR(fade.front(), level, c.waver - 1) << c.resampler;
    std::vector<double> all = fade;
    all.insert(all.end(), rest.begin(), rest.end());
    // No step may exceed one ramp step plus the waver, so a jump where the halves meet fails here.
    // The last frame must likewise lie within one step of silence.
    EXPECT_LE(signal_measure::LargestStep(all, 0, all.size()), double(level) / MixerStopRampFrames + c.waver)
        << c.resampler;
    EXPECT_LE(std::abs(all.back()), double(level) / MixerStopRampFrames + c.waver) << c.resampler;
    EXPECT_EQ(Render(1)[0], 0) << c.resampler;
  }
}

}  // namespace
