// A fixture that opens the mixer at 44100 Hz over a sample base of test data, with
// linear interpolation, whose exact output the cases pin; sinc cases choose it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"

namespace mixer_test {

using Record = std::array<uint8_t, mixer::StartRecordSize>;

inline Record MakeRecord(uint32_t offset, uint32_t length, int16_t volume = 0, int16_t pan = 0) {
  Record record{};
  mixer::StartFields fields;
  fields.dataOffset = offset;
  fields.length = length;
  fields.pitch = 32768;
  fields.volume = volume;
  fields.pan = pan;
  mixer::WriteStartRecord(fields, record.data());
  return record;
}

class MixerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MixerSetResampler(MixerResamplerLinear);
    MixerOpen(20, 44100);
  }
  void TearDown() override {
    MixerSetResampler(MixerResamplerSinc);
    MixerCloseDS();
    MixerSetSampleBase(nullptr, 0);
  }

  // Makes `samples` the sample base; its first sample is at offset 0.
  void UseSamples(std::vector<int16_t> samples) {
    samples_ = std::move(samples);
    MixerSetSampleBase(samples_.data(), samples_.size() * sizeof(int16_t));
  }
  MixerVoiceHandle Play(uint32_t rate, int16_t volume = 0, int16_t pan = 0) {
    const Record record = MakeRecord(0, static_cast<uint32_t>(samples_.size()), volume, pan);
    return MixerPlaySampleAtRate(record.data(), 1, rate);
  }
  static std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t(frames));
    MixerRender(out.data(), frames);
    return out;
  }

  std::vector<int16_t> samples_;
};

}  // namespace mixer_test
