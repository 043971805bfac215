// Sample records written byte by byte, and a fixture with a reserved song pool, the
// headless host and the mixer open at 44100 Hz.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/Archive.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/Sample.h"
#include "sound/VGlobal.h"

namespace sample_test {

struct SampleRecipe {
  uint32_t baseRate = 22050;
  uint16_t dataSource = CSample::OwnData;
  uint8_t channel = 0;
  uint8_t lowKey = 0, highKey = 127, rootKey = 60, keyed = 1;
  uint32_t pan = 0x8000;
  std::vector<int16_t> pcm = std::vector<int16_t>(1000, 0);
};

class Bytes {
 public:
  Bytes& Byte(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& Word(uint32_t v) { return Byte(v).Byte(v >> 8); }
  Bytes& Dword(uint32_t v) { return Word(v).Word(v >> 16); }
  Bytes& Fill(size_t n, uint8_t v) {
    data.insert(data.end(), n, v);
    return *this;
  }
  std::vector<uint8_t> data;
};

// The 190-byte record with distinct spare values, then the sound block: a 300-byte
// header holding the data length and the pan, then the samples.
inline std::vector<uint8_t> RecordBytes(const SampleRecipe& s) {
  const uint32_t dataBytes = static_cast<uint32_t>(2 * s.pcm.size());
  Bytes b;
  b.Dword(CSample::HeaderSize + dataBytes).Dword(s.baseRate).Word(s.dataSource).Word(0x1111);
  b.Byte(s.channel).Byte(0x22).Byte(0x33).Byte(s.lowKey).Byte(s.highKey).Byte(0x44).Byte(0x55).Byte(0x66);
  b.Dword(0x77777777).Byte(s.rootKey).Word(0xAAAA).Word(0xBBBB).Byte(s.keyed).Fill(80, 0x88).Fill(80, 0x99);
  Bytes header;
  header.Fill(16, 0).Dword(dataBytes).Fill(72 - 20, 0).Dword(s.pan).Fill(CSample::HeaderSize - 76, 0);
  b.data.insert(b.data.end(), header.data.begin(), header.data.end());
  for (int16_t v : s.pcm) b.Word(static_cast<uint16_t>(v));
  return b.data;
}

class SampleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<platform::HeadlessHost>();
    platform::InstallHost(host_.get());
    ASSERT_EQ(pool_.ReserveMemoryPool(SongPoolSize), 1);
    SetSongStoragePool(&pool_);
    MixerOpen(20, 44100);
    MixerEnableMMX();
  }
  void TearDown() override {
    MixerCloseDS();
    MixerSetSampleBase(nullptr, 0);
    SetSongStoragePool(nullptr);
    pool_.Release();
    platform::InstallHost(nullptr);
  }

  // A sample loaded from its record bytes into the pool.
  CSample* Load(const SampleRecipe& recipe) {
    const std::vector<uint8_t> bytes = RecordBytes(recipe);
    CArchive ar(bytes.data(), bytes.size());
    CSample* sample = new CSample;
    sample->Serialize(ar);
    return sample;
  }
  static std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t(frames));
    MixerRender(out.data(), frames);
    return out;
  }

  std::unique_ptr<platform::HeadlessHost> host_;
  CVGlobal pool_;
};

}  // namespace sample_test
