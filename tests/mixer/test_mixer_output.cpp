// The sound output: opening through the host, topping up, and the drain at the end.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "platform/backends/headless/HeadlessHost.h"
#include "tests/mixer/MixerTestSupport.h"

namespace {

using mixer_test::MixerFixture;

// A host whose sound output takes exactly what the test says it wants.
class SinkHost : public platform::HeadlessHost {
 public:
  std::unique_ptr<platform::AudioOutput> OpenAudioOutput(int rate) override {
    ++opens;
    openedRate = rate;
    return std::make_unique<Sink>(*this);
  }
  void WaitBriefly() override {
    ++waits;
    HeadlessHost::WaitBriefly();
  }

  uint32_t wanted = 0;
  std::vector<int16_t> written;
  int opens = 0, openedRate = 0, waits = 0;

 private:
  class Sink : public platform::AudioOutput {
   public:
    explicit Sink(SinkHost& host) : host_(host) {}
    uint32_t FramesWanted() override { return host_.wanted; }
    void Write(const int16_t* frames, uint32_t count) override {
      // A failed ASSERT returns from Write at once, so nothing is appended and the unsigned want
      // cannot wrap below zero.
      ASSERT_LE(count, host_.wanted);
      // Frames are interleaved stereo, so count frames are 2 * count values.
      host_.written.insert(host_.written.end(), frames, frames + 2 * size_t(count));
      host_.wanted -= count;
    }

   private:
    SinkHost& host_;
  };
};

class Output : public MixerFixture {
 protected:
  void SetUp() override {
    // The host goes in before the fixture sets up the mixer and comes out after the fixture's
    // teardown, while host_ is still alive.
    platform::InstallHost(&host_);
    MixerFixture::SetUp();
    std::vector<int16_t> line(5000);
    // Sample n holds n + 1, so a written value tells which sample was played.
    std::iota(line.begin(), line.end(), int16_t(1));
    UseSamples(line);
  }
  void TearDown() override {
    MixerFixture::TearDown();
    platform::InstallHost(nullptr);
  }
  SinkHost host_;
};

TEST_F(Output, WithoutOutputNothingIsMixedAndNoVoiceAdvances) {
  Play(44100);
  host_.wanted = 100;
  for (int i = 0; i < 10; ++i) MixerFillDS(4, 12);
  EXPECT_EQ(host_.opens, 0);
  EXPECT_EQ(MixerActiveVoices(), 1);
  MixerOpenDS();
  MixerFillDS(4, 12);
  // 100 frames make 200 values. Index 198 is the left side of frame 99 and holds sample 99, value
  // 100: one sample per frame.
  ASSERT_EQ(host_.written.size(), 200u);
  EXPECT_EQ(host_.written[0], 1) << "the voice starts at its first sample";
  EXPECT_EQ(host_.written[198], 100);
}

TEST_F(Output, OpensOnceAtTheLibraryRate) {
  MixerOpen(20, 22050);
  MixerOpenDS();
  MixerOpenDS();
  EXPECT_EQ(host_.opens, 1);
  EXPECT_EQ(host_.openedRate, 22050);
}

TEST_F(Output, FillWritesWhatTheOutputWantsAsRenderingWould) {
  Play(30000, -1000, 700);
  MixerOpenDS();
  host_.wanted = 1000;  // several blocks and a part of one
  MixerFillDS(4, 12);
  EXPECT_EQ(host_.wanted, 0u);
  MixerCloseDS();
  // Closing silenced the first voice, so this one starts again from the first sample and Render
  // gives the reference.
  Play(30000, -1000, 700);
  EXPECT_EQ(host_.written, Render(1000));
}

TEST_F(Output, WaitsWhenFullOnlyWhileVoicesSound) {
  // The want stays 0 throughout, so each fill finds the output full. Only the two fills after Play
  // may wait.
  MixerOpenDS();
  MixerFillDS(4, 12);
  EXPECT_EQ(host_.waits, 0);
  Play(44100);
  MixerFillDS(4, 12);
  MixerFillDS(4, 12);
  EXPECT_EQ(host_.waits, 2);
  EXPECT_TRUE(host_.written.empty());
}

TEST_F(Output, CloseSilencesEveryVoice) {
  Play(44100);
  MixerOpenDS();
  MixerCloseDS();
  EXPECT_EQ(MixerActiveVoices(), 0);
  MixerOpenDS();
  host_.wanted = 10;
  MixerFillDS(4, 12);
  // An open output still gets its 10 frames when no voice sounds, as 20 zeros.
  EXPECT_EQ(host_.written, std::vector<int16_t>(20, 0));
}

TEST(OutputDrain, EndsOnTheVirtualClock) {
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  MixerOpen(20, 44100);
  std::vector<int16_t> samples(2205, 1000);  // 100 ms at 22050 Hz
  // The size is in bytes, two per sample.
  MixerSetSampleBase(samples.data(), samples.size() * 2);
  const auto record = mixer_test::MakeRecord(0, uint32_t(samples.size()));
  MixerOpenDS();
  const uint32_t start = host.TimeGetTime();
  ASSERT_NE(MixerPlaySampleAtRate(record.data(), 1, 22050), 0);
  int fills = 0;
  // The bound ends the loop even if the clock or the voice stands still.
  while (MixerActiveVoices() > 0 && fills < 100000) {
    MixerFillDS(4, 12);
    ++fills;
  }
  EXPECT_EQ(MixerActiveVoices(), 0);
  // The voice sounds for 2204 * 2 = 4408 output frames, about 99.95 ms, hence one millisecond
  // either way.
  EXPECT_GE(host.TimeGetTime() - start, 99u);
  EXPECT_LE(host.TimeGetTime() - start, 101u);
  MixerCloseDS();
  // The mixer must let go of the samples before the local vector is destroyed.
  MixerSetSampleBase(nullptr, 0);
  platform::InstallHost(nullptr);
}

}  // namespace
