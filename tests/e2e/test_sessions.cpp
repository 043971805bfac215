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
