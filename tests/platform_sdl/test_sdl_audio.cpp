// The audio-device sink on a private sound server's null sink, which takes frames at
// the real rate without a sound card, and the sound-card probe on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
class Performer {
 public:
  Performer() : tone_(22050), record_(mixer_test::MakeRecord(0, uint32_t(tone_.size()))) {
    for (size_t i = 0; i < tone_.size(); ++i) tone_[i] = int16_t((i % 100) * 300 - 15000);
    MixerSetSampleBase(tone_.data(), tone_.size() * sizeof(int16_t));
  }
  ~Performer() { MixerSetSampleBase(nullptr, 0); }
  Performer(const Performer&) = delete;
  Performer& operator=(const Performer&) = delete;

  void Play(uint32_t milliseconds) {
    const uint32_t start = SDL_GetTicks();
    uint32_t nextVoice = start;
    while (SDL_GetTicks() - start < milliseconds) {
      if (SDL_GetTicks() >= nextVoice) {
        MixerPlaySample(record_.data(), 0);
        nextVoice += 150;
      }
      const uint32_t turn = SDL_GetTicks();
      MixerFillDS(4, 12);
      longestFillMs = std::max(longestFillMs, SDL_GetTicks() - turn);
      SDL_Delay(1);
    }
  }

  uint32_t longestFillMs = 0;

 private:
  std::vector<int16_t> tone_;
  mixer_test::Record record_;
};

void Perform(uint32_t milliseconds) { Performer().Play(milliseconds); }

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

// A sound server killed while a song plays: the song goes on silently, its voices taken
// at the output's rate and the queue within its target, and it sounds again soon after
// a server is back at the default address; closing the output afterwards returns.
TEST_F(ServerAudioTest, ASongPlaysOnSilentlyWhileTheServerIsGoneAndSoundsWhenItIsBack) {
  sdl_test::DepthLog log;
  sdl_test::MeasuringHost host(log);
  InstallHost(&host);
  MixerOpen(20, 44100);
  MixerOpenDS();
  ASSERT_EQ(MixerOutputOpen(), 1);
  Performer performer;
  const auto before = sdl_test::MonitorRecorder::Clock::now();
  performer.Play(800);
  ASSERT_GT(recorder_.Peak(before, sdl_test::MonitorRecorder::Clock::now()), 5000) << "no sound to begin with";

  server_.Kill();
  const uint64_t writtenBefore = log.written;
  const uint32_t goneAt = SDL_GetTicks();
  performer.longestFillMs = 0;
  performer.Play(2000);
  const uint32_t gone = SDL_GetTicks() - goneAt;
  const uint64_t writtenWhileGone = log.written - writtenBefore;
  std::printf("server gone %u ms: %llu frames taken, deepest queue %u of %u, longest fill %u ms\n", gone,
              static_cast<unsigned long long>(writtenWhileGone), log.deepest, log.target, performer.longestFillMs);
  std::fflush(stdout);  // before the server's fork copies the buffer
  EXPECT_LT(gone, 3500u) << "a fill waited for the server";
  EXPECT_GT(writtenWhileGone, uint64_t(gone) * 44100 / 1000 / 2) << "the voices stopped advancing";
  EXPECT_LT(writtenWhileGone, uint64_t(gone) * 44100 / 1000 * 3 / 2) << "frames taken faster than played";
  EXPECT_LE(log.deepest, log.target);

  // Brought back while the song plays on, as a user restarting the server would, from a
  // thread that outlives the playing: the server ends with the thread that started it.
  sdl_test::MonitorRecorder again;
  std::atomic<bool> restarted{false}, played{false};
  sdl_test::MonitorRecorder::Clock::time_point back;
  std::thread restart([&] {
    const bool up = server_.Start();
    back = sdl_test::MonitorRecorder::Clock::now();
    restarted = up && again.Start(server_);
    while (!played) SDL_Delay(10);
  });
  performer.Play(5000);
  played = true;
  restart.join();
  ASSERT_TRUE(restarted) << "the server or its recorder does not come back";
  const auto onset = again.Onset(back, 5000);
  ASSERT_TRUE(onset.has_value()) << "no sound after the server came back";
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*onset - back).count();
  // The recorder itself listens only some way after the server answers.
  const size_t dries = again.SilentStretches(*onset, sdl_test::MonitorRecorder::Clock::now(), 64);
  std::printf("first sound recorded %lld ms after the server answered, then %zu silent stretches\n",
              static_cast<long long>(late), dries);

  const uint32_t closing = SDL_GetTicks();
  MixerCloseDS();
  InstallHost(nullptr);
  EXPECT_LT(SDL_GetTicks() - closing, 3000u) << "closing the output waited for the server";
}

// No sound server yet when the program starts: the probe fails (start-up asks whether to
// go on without sound), and a song started then plays on silently and sounds once a
// server is up, as does the next output opened.
TEST(LateServerAudioTest, ASongStartedWithoutAServerSoundsOnceOneIsThere) {
  if (std::system("command -v pulseaudio >/dev/null && command -v pactl >/dev/null") != 0) {
    GTEST_SKIP() << "pulseaudio is missing";
  }
  sdl_test::SoundServer server;
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  EXPECT_NE(ProbeAudioDevice(), SoundProbe::Usable);
  sdl_test::DepthLog log;
  sdl_test::MeasuringHost host(log);
  InstallHost(&host);
  MixerOpen(20, 44100);
  MixerOpenDS();
  ASSERT_EQ(MixerOutputOpen(), 1) << "no output to play the song on silently";
  Performer performer;
  const uint32_t silentFrom = SDL_GetTicks();
  performer.Play(1500);
  EXPECT_GT(log.written, uint64_t(SDL_GetTicks() - silentFrom) * 44100 / 1000 / 2) << "the voices stand still";

  // Started while the song plays, from a thread that lives to the end of the test: the
  // server ends with the thread that started it.
  sdl_test::MonitorRecorder recorder;
  std::atomic<bool> up{false}, started{false}, done{false};
  std::thread start([&] {
    up = server.Start() && recorder.Start(server);
    started = true;
    while (!done) SDL_Delay(10);
  });
  struct Ender {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Ender() {
      done = true;
      thread.join();
    }
  } ender{done, start};
  const auto from = sdl_test::MonitorRecorder::Clock::now();
  for (int turn = 0; turn < 40 && !started; ++turn) performer.Play(500);
  if (!started || !up) GTEST_SKIP() << "the sound server or its recorder cannot be started here";
  performer.Play(3000);
  EXPECT_GT(recorder.Peak(from, sdl_test::MonitorRecorder::Clock::now()), 5000) << "the song never sounded";
  MixerCloseDS();

  EXPECT_EQ(ProbeAudioDevice(), SoundProbe::Usable);
  MixerOpenDS();
  const auto next = sdl_test::MonitorRecorder::Clock::now();
  Perform(800);
  EXPECT_GT(recorder.Peak(next, sdl_test::MonitorRecorder::Clock::now()), 5000) << "the next output is silent";
  MixerCloseDS();
  InstallHost(nullptr);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("PULSE_SERVER");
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

// The silence stands in for a device at its rate: what was written drains with the
// clock, and a queue that ran dry starts from empty instead of owing the gap.
TEST(SilentQueueTest, DrainsAtItsRateAndForgetsTheTimeItStoodEmpty) {
  struct Step {
    uint32_t now;      // ms
    uint32_t written;  // frames written after the look
    uint32_t queued;   // what the look finds
  };
  const Step steps[] = {
      {0, 100, 0},   // started empty
      {50, 0, 50},   // half played at 1000 frames a second
      {100, 0, 0},   // all played: empty again
      {1000, 30, 0}, // 900 ms stood empty: nothing owed
      {1010, 0, 20},
      {1030, 0, 0},
  };
  SilentQueue silence(1000);
  silence.Start(0);
  for (const Step& s : steps) {
    EXPECT_EQ(silence.Queued(s.now), s.queued) << "at " << s.now << " ms";
    silence.Written(s.written);
  }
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
