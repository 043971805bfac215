// A generated 1000 Hz sine sample (22050 Hz base rate, root key 60) played through the
// synth and the mixer, and the output measured: pitch, level, pan and a click-free stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "sound/Synth.h"
#include "tests/mixer/SignalMeasure.h"
#include "tests/sound/SampleFixture.h"

namespace {

using namespace signal_measure;
using sample_test::SampleFixture;
using sample_test::SampleRecipe;

// Must equal the rate SampleFixture opens the mixer with, because frequencies are worked out from
// frame counts.
constexpr double OutputRate = 44100;
constexpr double Amplitude = 30000;
constexpr uint32_t Skip = 200;  // frames before measuring

class SineSample : public SampleFixture {
 protected:
  // Loads two seconds of sine and makes it known to synth_, so it has to be called before the
  // first NoteOn. The recipe's defaults put it on channel 0 and the whole key range, which is why
  // the tests can play any key there.
  CSample* Sine(uint32_t pan = 0x8000) {
    SampleRecipe recipe;
    recipe.pan = pan;
    recipe.pcm = signal_measure::Sine(1000, 22050, 44100, Amplitude);
    CSample* sample = Load(recipe);
    samples_.Add(sample);
    synth_.MapSamples(samples_);
    return sample;
  }
  CObArray samples_;
  CSynth synth_;
};

TEST_F(SineSample, SoundsAtItsKey) {
  Sine();
  struct Case {
    uint8_t key;
    double frequency;
  };
  for (const Case c : {Case{60, 1000}, Case{72, 2000}, Case{48, 500}}) {
    synth_.NoteOn(0, c.key, 127);
    // Half a second is rendered. Even an octave up the sample lasts about 44,000 frames, so it
    // does not run out while being measured.
    const auto left = Channel(Render(22050), 0, Skip);
    EXPECT_NEAR(Frequency(left, OutputRate), c.frequency, c.frequency * 0.005) << int(c.key);
    synth_.NoteOff(0, c.key, 0);
    // Lets the fade finish; otherwise the tail of this note would be mixed into the next
    // measurement.
    Render(MixerStopRampFrames);
  }
}

TEST_F(SineSample, HalfLevelIsSixDecibelsDown) {
  CSample* sample = Sine();
  double rms[2];
  const uint32_t levels[2] = {32766, 16384};
  for (int i = 0; i < 2; ++i) {
    // Play is used without the synth here, since NoteOn would set the level from a velocity. The
    // pitch therefore has to be set by hand.
    sample->SetPitch(60, 0, synth_.upFactor, synth_.downFactor);
    sample->SetHeaderDword(CSample::LevelAt, levels[i] | levels[i] << 16);
    sample->Play(60);
    rms[i] = Rms(Channel(Render(22050), 0, Skip));
    sample->Stop(60, 0);
    Render(MixerStopRampFrames);
  }
  // The effective value of a sine is its peak divided by the square root of 2, here about 21213.
  EXPECT_NEAR(rms[0], Amplitude / std::numbers::sqrt2, Amplitude * 0.01) << "full level is the sample's own";
  EXPECT_NEAR(20 * std::log10(rms[1] / rms[0]), -6.02, 0.5);
}

TEST_F(SineSample, FullyLeftLeavesTheRightChannelSilent) {
  Sine(0);
  synth_.NoteOn(0, 60, 127);
  const auto out = Render(22050);
  EXPECT_GT(Rms(Channel(out, 0)), Amplitude / 2);
  EXPECT_EQ(PeakAbs(Channel(out, 1)), 0.0);
}

TEST_F(SineSample, StopRampsDownWithoutAStep) {
  Sine();
  synth_.NoteOn(0, 60, 127);
  // Stopped near a crest, where cutting the sound off would step by the amplitude.
  const auto before = Channel(Render(981), 0);
  // A period is 44.1 frames, so the last of 981 frames lies 22.22 periods in, where the sine is at
  // about 0.98 of its peak.
  ASSERT_GT(std::abs(before.back()), 0.9 * Amplitude);
  synth_.NoteOff(0, 60, 0);
  const auto after = Channel(Render(2 * MixerStopRampFrames), 0);
  // The last 50 frames before the stop are joined on, so that a jump exactly between the two
  // renders is caught as well.
  std::vector<double> around(before.end() - 50, before.end());
  around.insert(around.end(), after.begin(), after.end());
  const double sineSlope = 2 * std::numbers::pi * 1000 / OutputRate * Amplitude;
  // The sine alone moves by at most about 4274 a frame. The fade may add one step of its ramp, and
  // 2 allows for rounding.
  EXPECT_LE(LargestStep(around, 0, around.size()), sineSlope + Amplitude / MixerStopRampFrames + 2);
  EXPECT_EQ(PeakAbs(std::vector<double>(after.begin() + MixerStopRampFrames, after.end())), 0.0);
  EXPECT_EQ(synth_.ActiveVoices(), 0);
}

// The samples of a 16-bit stereo WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte size before
  // its data.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::string(&bytes[at], 4) == "data") {
      // A size larger than the file is cut to the bytes that are really there.
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
      return samples;
    }
    // Chunks are padded to an even length, and the pad byte is not part of the size.
    at += 8 + size + (size & 1);
  }
  return {};
}

TEST_F(SineSample, DrainsIntoTheHeadlessWav) {
  const std::string path = testing::TempDir() + "sine_sample.wav";
  platform::HeadlessOptions options;
  options.audioOutPath = path;
  auto wavHost = std::make_unique<platform::HeadlessHost>(options);
  // The host with the WAV path must be installed before MixerOpenDS, which opens the output on the
  // current host.
  platform::InstallHost(wavHost.get());
  Sine();
  MixerOpenDS();
  synth_.NoteOn(0, 72, 127);
  // There is no NoteOff: the loop runs until the sample ends by itself. The limit on fills turns a
  // voice that does not end into a failed check instead of a hang.
  for (int fills = 0; synth_.ActiveVoices() > 0 && fills < 10000; ++fills) MixerFillDS(4, 12);
  EXPECT_EQ(synth_.ActiveVoices(), 0);
  MixerCloseDS();
  // The fixture's host goes back in before wavHost is destroyed, so that no pointer to a dead host
  // stays installed. The file is read only after that destruction.
  platform::InstallHost(host_.get());
  wavHost.reset();
  const std::vector<int16_t> wav = WavSamples(path);
  // 44100 samples less the 64 the start record leaves out, an octave up: one output
  // frame each, and the last fill's few frames of silence.
  EXPECT_NEAR(wav.size() / 2.0, 44100 - 64, 60);
  EXPECT_NEAR(Frequency(Channel(wav, 0, Skip), OutputRate), 2000, 10);
  std::filesystem::remove(path);
}

}  // namespace
