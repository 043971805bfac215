// The band-limited resampler: what it sounds like, measured on the mixer's own
// output, and what it must never do at a voice's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mixer/MixKernel.h"
#include "mixer/SincBank.h"
#include "tests/mixer/MixerTestSupport.h"
#include "tests/mixer/SignalMeasure.h"

namespace {

using mixer_test::MixerFixture;
namespace sm = signal_measure;

constexpr double OutputRate = 44100;
constexpr double SampleRate = 22050;
// Skips the start, where the kernel fills from silence.
constexpr size_t Settle = 1024;

std::vector<int16_t> WhiteNoise(size_t count, int16_t amplitude, unsigned seed = 5) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  std::vector<int16_t> out(count);
  for (int16_t& v : out) v = static_cast<int16_t>(value(random));
  return out;
}

// What a sample of `frequency` at SampleRate sounds at when played at `rate`: the
// mixer advances in 16.16 steps, so the step's rounding counts.
double Heard(double frequency, uint32_t rate) {
  const double step = std::floor(rate * 65536.0 / OutputRate) / 65536.0;
  return frequency * step * OutputRate / SampleRate;
}

uint32_t Semitones(double semitones) { return static_cast<uint32_t>(std::lround(SampleRate * std::pow(2.0, semitones / 12))); }

class Sinc : public MixerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MixerFixture::SetUp();
    if (GetParam() && !mixer::SimdKernelsAvailable()) GTEST_SKIP() << "no SIMD kernels on this machine";
    Choose(MixerResamplerSinc);
  }
  void Choose(int32_t resampler) {
    MixerSetResampler(resampler);
    MixerOpen(20, 44100);
    if (GetParam()) MixerEnableMMX();
  }
  // The left channel of `frames` of one voice at `rate`, past the settling.
  std::vector<double> PlayAlone(uint32_t rate, uint32_t frames) {
    EXPECT_NE(Play(rate), 0);
    return sm::Channel(Render(frames + Settle), 0, Settle);
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Sinc, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "simd" : "portable"; });

struct ToneCase {
  const char* name;
  double frequency;  // of the sample, at SampleRate
  double semitones;  // played above its root key
  int32_t resampler;
  double lowest, highest;  // SINAD in dB
};

class SincTone : public Sinc {};

TEST_P(SincTone, KeepsASineClean) {
  const ToneCase cases[] = {
      {"5k_root_key", 5000, 0, MixerResamplerSinc, 80, 200},
      {"5k_up_a_fifth", 5000, 7, MixerResamplerSinc, 70, 200},
      {"9k_up_a_fifth", 9000, 7, MixerResamplerSinc, 60, 200},
      // The classic sound, so the measure is seen to tell the two apart.
      {"5k_root_key_linear", 5000, 0, MixerResamplerLinear, 0, 30},
      {"5k_up_a_fifth_linear", 5000, 7, MixerResamplerLinear, 0, 30},
  };
  for (const ToneCase& c : cases) {
    Choose(c.resampler);
    UseSamples(sm::Sine(c.frequency, SampleRate, 40000, 16000));
    const uint32_t rate = Semitones(c.semitones);
    const double sinad = sm::Sinad(PlayAlone(rate, 16384), Heard(c.frequency, rate), OutputRate);
    EXPECT_GE(sinad, c.lowest) << c.name;
    EXPECT_LE(sinad, c.highest) << c.name;
    MixerCloseDS();
  }
}

TEST_P(SincTone, RejectsTheImagesOfWhiteNoise) {
  struct Case {
    int32_t resampler;
    double lowest, highest;
  };
  for (const Case c : {Case{MixerResamplerSinc, 80, 200}, Case{MixerResamplerLinear, 0, 25}}) {
    Choose(c.resampler);
    UseSamples(WhiteNoise(40000, 12000));
    const double rejection = sm::PowerBelowOverAbove(PlayAlone(uint32_t(SampleRate), 32768), SampleRate / 2, OutputRate);
    EXPECT_GE(rejection, c.lowest) << c.resampler;
    EXPECT_LE(rejection, c.highest) << c.resampler;
    MixerCloseDS();
  }
}

// Faster than the output rate the cutoff follows: what would land above the output's
// Nyquist frequency is removed instead of folding back, what stays below passes.
TEST_P(SincTone, LowersTheCutoffWhenPlayingFaster) {
  struct Case {
    const char* name;
    double frequency;
    uint32_t rate;
    double lowestLevel, highestLevel;  // output RMS over the sample's
  };
  const double sampleRms = 16000 / std::sqrt(2.0);
  const Case cases[] = {
      {"passes_below_nyquist", 3000, 88200, 0.95, 1.01},      // heard at 12 kHz
      {"removes_above_nyquist", 9000, 88200, 0, 3e-4},        // 36 kHz would fold to 8.1 kHz
      {"removes_far_above", 5000, 200000, 0, 3e-4},           // 45 kHz
      {"passes_up_a_fifth_of_an_octave", 4000, 50000, 0.95, 1.01},
  };
  for (const Case& c : cases) {
    UseSamples(sm::Sine(c.frequency, SampleRate, 200000, 16000));
    const double level = sm::Rms(PlayAlone(c.rate, 8192)) / sampleRms;
    EXPECT_GE(level, c.lowestLevel) << c.name;
    EXPECT_LE(level, c.highestLevel) << c.name;
    MixerCloseDS();
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SincTone, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "simd" : "portable"; });

// Loud samples on both sides of a voice of silence: the window that reaches past the
// voice's data hears silence there, on the first frames and the last.
TEST_P(Sinc, HearsNothingOutsideTheVoicesData) {
  std::vector<int16_t> base = WhiteNoise(3000, 30000);
  std::fill(base.begin() + 1000, base.begin() + 2000, int16_t{0});
  UseSamples(base);
  for (const uint32_t rate : {8000u, 22050u, 44100u, 150000u}) {
    const auto record = mixer_test::MakeRecord(2000, 1000);
    ASSERT_NE(MixerPlaySampleAtRate(record.data(), 1, rate), 0) << rate;
    const std::vector<int16_t> out = Render(10000);
    EXPECT_EQ(sm::PeakAbs(sm::Channel(out, 0)), 0.0) << rate;
    EXPECT_EQ(MixerActiveVoices(), 0) << rate;
  }
}

// The sanitizer build catches a read past the sample base: the voice's data is all of it.
TEST_P(Sinc, ReadsOnlyItsDataAndEndsWhereLinearEnds) {
  struct Case {
    uint32_t length, rate, frames;
  };
  for (const Case c : {Case{1000, 22050, 1998}, Case{1000, 44100, 999}, Case{1000, 88200, 500},
                       Case{40, 2822400, 1}, Case{2, 22050, 2}}) {
    UseSamples(WhiteNoise(c.length, 20000));
    ASSERT_NE(Play(c.rate), 0);
    Render(c.frames - 1);
    EXPECT_EQ(MixerActiveVoices(), 1) << c.rate;
    Render(1);
    EXPECT_EQ(MixerActiveVoices(), 0) << c.rate;
  }
}

// A voice rises from the silence before its first sample, and a second voice in the
// same place carries nothing of a loud one before it.
TEST_P(Sinc, StartsFromSilenceEveryTime) {
  std::vector<int16_t> steady(20000, 20000);
  UseSamples(steady);
  ASSERT_NE(Play(44100), 0);
  const std::vector<double> first = sm::Channel(Render(2000), 0);
  MixerCloseDS();
  UseSamples(std::vector<int16_t>(20000, 0));
  ASSERT_NE(Play(44100), 0);
  EXPECT_EQ(sm::PeakAbs(sm::Channel(Render(2000), 0)), 0.0) << "the loud voice left nothing behind";
  MixerCloseDS();
  UseSamples(steady);
  ASSERT_NE(Play(44100), 0);
  EXPECT_EQ(sm::Channel(Render(2000), 0), first) << "a second start sounds as the first";
  EXPECT_NEAR(first[1000], 20000, 2) << "a steady level passes";
}

TEST(MixerResampler, IsChosenByName) {
  EXPECT_EQ(MixerResamplerNamed("linear"), MixerResamplerLinear);
  EXPECT_EQ(MixerResamplerNamed("sinc"), MixerResamplerSinc);
  EXPECT_EQ(MixerResamplerNamed("Linear"), -1);
  EXPECT_EQ(MixerResamplerNamed(""), -1);
}

// Every table keeps any window of 16-bit samples times a row's weights, and times its
// slopes, inside 32 bits; the kernels rely on it to add in any order.
TEST(SincBank, NoWindowCanOverflow) {
  for (const uint32_t step : {1u, 0x10000u, 0x10001u, 0x20000u, 0x50000u, 0x100000u, mixer::MaxStepFrames << 16}) {
    const mixer::SincBank& bank = mixer::SincBankFor(step);
    ASSERT_EQ(bank.taps % 16, 0u);
    ASSERT_EQ(bank.slopes % 16, 0u);
    ASSERT_LE(bank.taps, mixer::SincMaxTaps);
    ASSERT_LE(bank.slopes, bank.taps);
    ASSERT_GE(bank.Stride(), bank.taps + bank.slopes);
    ASSERT_EQ(bank.rows.size(), size_t(mixer::SincPhases) * bank.Stride());
    for (uint32_t p = 0; p < mixer::SincPhases; ++p) {
      const int16_t* row = bank.Row(p);
      int64_t weights = 0, slopes = 0;
      for (uint32_t t = 0; t < bank.taps; ++t) weights += std::abs(row[t]);
      for (uint32_t t = 0; t < bank.slopes; ++t) slopes += std::abs(row[bank.taps + t]);
      for (const int64_t worst : {weights, slopes}) {
        ASSERT_LE(worst * 32768, int64_t(INT32_MAX)) << "step " << step << " phase " << p;
      }
    }
  }
  EXPECT_LT(mixer::SincBankFor(0x10000).taps, mixer::SincBankFor(0x20000).taps) << "faster voices get more taps";
}

}  // namespace
