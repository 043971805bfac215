// Whole sessions: the program started on fixture files, driven by a script, checked on
// its transcript, its screenshots and its sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "tests/e2e/WavSignal.h"
#include "tests/support/DataFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using wavsignal::Onsets;
using wavsignal::ReadWavSamples;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetShell(); }
  void TearDown() override {
    InstallHost(nullptr);
    ResetShell();
  }
  int Run(const std::string& script) {
    HeadlessOptions o;
    o.script = script;
    o.screenshotDir = (data_.Path() / "shots").string();
    o.audioOutPath = (data_.Path() / "audio.wav").string();
    host_ = std::make_unique<HeadlessHost>(o);
    InstallHost(host_.get());
    return AppMain("", "dubrel");
  }
  apptest::DataFolder data_{3};
  std::unique_ptr<HeadlessHost> host_;
};

TEST_F(SessionTest, PickPlayAndStopASong) {
  const int code = Run(
      "at 5 screenshot title\n"
      "at 10 keyup VK_RETURN\n"    // the title loads the selected song
      "at 20 keydown VK_RETURN\n"  // the stopped song starts
      "at 2000 screenshot playing\n"
      "at 4000 keyup VK_ESCAPE\n"  // Stop
      "at 4100 screenshot stopped\n");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(host_->Transcript().empty());
  for (const char* shot : {"title", "playing", "stopped"}) EXPECT_TRUE(fs::exists(data_.Path() / "shots" / (std::string(shot) + ".png"))) << shot;
  EXPECT_EQ(Shell().SongPool.IsReserved(), 0);  // closing released both pools
  EXPECT_EQ(Shell().TitlePool.IsReserved(), 0);

  // The main track sounds a note every 480 ticks; at 245/256 ticks per ms after the
  // start at 20 ms, note n falls due in the first millisecond m with (m x 245) >> 8 >= 480 n.
  const std::vector<size_t> onsets = Onsets(ReadWavSamples(data_.Path() / "audio.wav"), 200);
  ASSERT_GE(onsets.size(), 7u);
  for (size_t n = 0; n < 7; ++n) {
    uint32_t ms = 0;
    while (((ms * 245u) >> 8) < 480u * n) ++ms;
    const double predicted = ms * 44.1;
    EXPECT_NEAR(static_cast<double>(onsets[n]), predicted, 44.1) << "note " << n;
  }
}

// The WAV holds the performances' outputs one after the other, with nothing of the time
// between them. The fixture's main note sounds every 480 ticks (about 502 ms) for about
// 90 ms. The first two stops fall where no voice sounds, so those outputs close in the
// stop's tick; the third stops 20 ms into a note, which plays out first: its output
// closes in the first millisecond by which the note has ended. The tracks are first
// polled in the millisecond after the start: note n starts in the first millisecond
// t >= 1 of the performance with (t x 245) >> 8 >= 480 n, at frame (t x 441) / 10 of its
// output.
TEST_F(SessionTest, EachPerformanceGoesOnTheWavWhereThePreviousEnded) {
  const int code = Run(
      "at 10 keyup VK_RETURN\n"      // the title loads the selected song
      "at 20 keydown VK_RETURN\n"    // the first performance: 980 ms
      "at 1000 keyup VK_ESCAPE\n"
      "at 3000 keyup VK_RETURN\n"    // back from the title to the same song
      "at 3100 keydown VK_RETURN\n"  // the second: 1400 ms
      "at 4500 keyup VK_ESCAPE\n"
      "at 5000 keyup VK_RETURN\n"
      "at 5100 keydown VK_RETURN\n"  // the third: 522 ms and what its last note needs
      "at 5622 keyup VK_ESCAPE\n");
  ASSERT_EQ(code, 0);
  InstallHost(nullptr);
  host_.reset();  // the WAV is complete once the host is gone
  auto frames = [](uint32_t ms) { return size_t(ms) * 441 / 10; };
  auto frameOfNote = [&](uint32_t n) {
    uint32_t t = 1;
    while (((t * 245u) >> 8) < 480u * n) ++t;
    return frames(t);
  };
  const std::vector<int16_t> samples = ReadWavSamples(data_.Path() / "audio.wav");
  const size_t second = frames(980);  // where each output begins
  const size_t third = second + frames(1400);
  const std::vector<size_t> expected = {frameOfNote(0),          frameOfNote(1),          second + frameOfNote(0),
                                        second + frameOfNote(1), second + frameOfNote(2), third + frameOfNote(0),
                                        third + frameOfNote(1)};
  EXPECT_EQ(Onsets(samples, 200), expected);

  // The first note's sounding frames: up to the silence before the next note.
  size_t noteLength = frameOfNote(1) - frameOfNote(0);
  while (samples[(frameOfNote(0) + noteLength - 1) * 2] == 0) --noteLength;
  uint32_t playedOut = 522;
  while (frames(playedOut) < frameOfNote(1) + noteLength) ++playedOut;
  EXPECT_GT(playedOut, 522u);
  EXPECT_EQ(samples.size(), (third + frames(playedOut)) * 2);
}

TEST_F(SessionTest, AFailedPickReloadsTheTitleAndTheProgramGoesOn) {
  fs::remove(data_.SongPath(0));
  const int code = Run("at 10 keyup VK_RETURN\nat 50 keyup Y\n");
  EXPECT_EQ(code, 0);
  ASSERT_EQ(host_->Transcript().size(), 2u);
  EXPECT_EQ(host_->Transcript()[0].caption, "Can't Find File");
  EXPECT_EQ(host_->Transcript()[1].text, "Dubrel");  // the title screen answers again
  // Boxes after the mixer opened carry "(MMX)" unless it reported plain mixing.
  const std::string base = "Dubrel95 Version 2.15 (Zeph)";
  EXPECT_EQ(host_->Transcript()[1].caption, MixerError() == 2 ? base : base + "(MMX)");
}

}  // namespace
