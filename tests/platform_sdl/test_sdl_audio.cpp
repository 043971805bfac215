// The audio-device sink on a private sound server's null sink, which takes frames at
// the real rate without a sound card, and the sound-card probe on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "mixer/Mixer.h"
#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlHost.h"
#include "tests/mixer/MixerTestSupport.h"
#include "tests/platform_sdl/MeasuredAudio.h"
#include "tests/platform_sdl/SoundServer.h"

using namespace platform;

namespace {

class DummyAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

// A performance as the program's idle loop makes one: a fill on every turn, about a
// millisecond apart, with voices starting and ending.
void Perform(uint32_t milliseconds) {
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 100) * 300 - 15000);
  MixerSetSampleBase(tone.data(), tone.size() * sizeof(int16_t));
  const mixer_test::Record record = mixer_test::MakeRecord(0, uint32_t(tone.size()));
  const uint32_t start = SDL_GetTicks();
  uint32_t nextVoice = start;
  while (SDL_GetTicks() - start < milliseconds) {
    if (SDL_GetTicks() >= nextVoice) {
      MixerPlaySample(record.data(), 0);
      nextVoice += 150;
    }
    MixerFillDS(4, 12);
    SDL_Delay(1);
  }
  MixerSetSampleBase(nullptr, 0);
}

// The dummy driver sleeps whole milliseconds per period, so at short periods it takes
// frames faster than the rate: the queue is measured against a real server's clock.
class ServerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v pulseaudio >/dev/null && command -v pactl >/dev/null") != 0) {
      GTEST_SKIP() << "pulseaudio is missing";
    }
    if (!server_.Start()) GTEST_SKIP() << "the sound server cannot be started here";
    if (!recorder_.Start(server_)) GTEST_SKIP() << "the sink's monitor cannot be recorded";
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", server_.Address().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("PULSE_SERVER");
  }
  sdl_test::SoundServer server_;
  sdl_test::MonitorRecorder recorder_;
};

// Through a real sound server: the queue holds one period plus 5 ms, more only after it
// ran dry (2.5 ms a time), and the device drains it at the output rate. How often it runs
// dry on this machine is printed; the ten minutes without one are the soak benchmark's.
TEST_F(ServerAudioTest, TheQueueStaysWithinItsTargetWhichGrowsOnlyAfterRunningDry) {
  sdl_test::DepthLog log;
  sdl_test::MeasuringHost host(log);
  InstallHost(&host);
  MixerOpen(20, 44100);
  MixerOpenDS();
  const uint32_t started = SDL_GetTicks();
  Perform(3000);
  const uint32_t elapsed = SDL_GetTicks() - started;
  MixerCloseDS();
  InstallHost(nullptr);

  RecordProperty("target_frames", int(log.target));
  RecordProperty("deepest_frames", int(log.deepest));
  RecordProperty("frames_written", int(log.written));
  RecordProperty("elapsed_ms", int(elapsed));
  RecordProperty("dries", int(log.driesAfterStart));
  std::printf("queue: %u dry top-ups in %u ms, target %u frames, deepest %u\n", log.driesAfterStart, elapsed,
              log.target, log.deepest);
  ASSERT_GT(log.fills, 100u);
  EXPECT_LE(log.deepest, log.target);
  const uint32_t first = SdlAudioOutput::DevicePeriodRequest + 44100u / 200;
  EXPECT_LE(log.target, std::min(first + 110u * log.driesAfterStart, SdlAudioOutput::DevicePeriodRequest + 882u));
  // The device really took the frames at about the output rate, so the depths above
  // were measured on a draining queue, not a full one.
  EXPECT_GT(log.written, uint64_t(elapsed) * 44100 / 1000 / 2);
}

// The queue's margin: 5 ms beyond a 128-frame period, 2.5 ms more for each top-up that
// finds the queue run dry after frames were written, never beyond 20 ms.
TEST(QueueTargetTest, GrowsOnlyWhenTheDevicePlayedSilence) {
  struct Step {
    bool written;     // frames were written since the last top-up
    uint32_t queued;  // what the top-up finds waiting
    uint32_t target;
  };
  const Step steps[] = {
      {false, 0, 348},    // the first top-up of an empty queue is no underrun
      {true, 200, 348},   // frames left: the margin held
      {true, 0, 458},     // ran dry: 2.5 ms more
      {false, 0, 458},    // nothing written since: nothing played out
      {true, 0, 568},
      {true, 200, 568},   // written, then asked again before the device took it all
      {false, 150, 568},
      {false, 0, 678},    // it ran dry after those frames
  };
  QueueTarget target(128, 44100);
  for (const Step& s : steps) {
    if (s.written) target.Written();
    EXPECT_EQ(target.Next(s.queued), s.target) << s.queued;
  }
  for (int i = 0; i < 20; ++i) {
    target.Written();
    target.Next(0);
  }
  EXPECT_EQ(target.Frames(), 128u + 882u) << "at most one period plus 20 ms";
}

// Whether this system lets a thread take real-time round robin, asked on a thread of
// its own so the test's thread is left as it was.
bool SystemGrantsRealTime() {
  bool granted = false;
  std::thread probe([&] {
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    granted = pthread_setschedparam(pthread_self(), SCHED_RR, &lowest) == 0;
  });
  probe.join();
  return granted;
}

// The thread that feeds the output runs real-time while the output is open, and as
// before once it is closed, output after output; a thread it starts meanwhile does not.
TEST_F(DummyAudioTest, TheFeedingThreadIsRealTimeWhileTheOutputIsOpen) {
  if (!SystemGrantsRealTime()) GTEST_SKIP() << "this system grants no real-time scheduling here";
  ASSERT_FALSE(FeedingPriority::RealTime());
  for (int output = 0; output < 2; ++output) {
    auto device = SdlAudioOutput::Open(44100);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(FeedingPriority::RealTime()) << "output " << output;
    bool startedRealTime = true;
    std::thread([&] { startedRealTime = FeedingPriority::RealTime(); }).join();
    EXPECT_FALSE(startedRealTime) << "output " << output;
    device.reset();
    EXPECT_FALSE(FeedingPriority::RealTime()) << "output " << output;
  }
}

TEST_F(DummyAudioTest, TheDummyDriverIsTheEmulatedCaseAndAMissingDriverIsNoDriver) {
  EXPECT_EQ(ProbeAudioDevice(), SoundProbe::Emulated);
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(ProbeAudioDevice(), SoundProbe::NoDriver);
}

}  // namespace
