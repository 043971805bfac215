// dubrel-tool render against the live program: the same performance, the same sound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/support/DataFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Compares WAV files written by the tool's render verb, first with each other byte for byte, then
// with a performance played inside the test process on a HeadlessHost. The live comparison goes
// through Onsets, because there only the moments where sound begins have to agree, within a
// tolerance. The live part saves its mix as a file, and that file is what the tool then renders.
// Relative file names land in the fixture's data folder, which is the current folder during a
// test.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Frames of the left channel where sound starts after at least 200 silent frames.
std::vector<size_t> Onsets(const std::string& wav) {
  std::vector<size_t> onsets;
  // Starting at the threshold lets a sound in the very first frame count as an onset.
  size_t silent = 200;
  // Samples follow a 44-byte header, four bytes to a frame: left, then right, 16 bits each. The
  // bound drops an incomplete last frame.
  for (size_t i = 44, frame = 0; i + 3 < wav.size(); i += 4, ++frame) {
    // Low byte first. Without the unsigned casts a low byte such as FE would be sign-extended and
    // overwrite the high one; with them FE FF gives -2.
    const auto left = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8));
    if (left == 0) {
      ++silent;
      continue;
    }
    // A zero crossing inside a note leaves only a short run of zeros, so it starts no new onset;
    // 199 silent frames are still too few.
    if (silent >= 200) onsets.push_back(frame);
    silent = 0;
  }
  return onsets;
}

int Render(const std::string& arguments) {
  const std::string command = std::string(DUBREL_TOOL_PATH) + " render " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RenderTest : public ::testing::Test {
 protected:
  apptest::DataFolder data_{1};
};

TEST_F(RenderTest, TwoRendersGiveTheSameBytes) {
  std::vector<std::string> byResampler;
  // The second choice begins with a space because it is appended straight to the output file's
  // name.
  for (const std::string choice : {"", " --resampler linear"}) {
    ASSERT_EQ(Render("songs/song0.sng -o first.wav" + choice), 0) << choice;
    ASSERT_EQ(Render("songs/song0.sng -o second.wav" + choice), 0) << choice;
    const std::string first = ReadBytes("first.wav");
    // The bound is the header and one second of sound, 176444 bytes, so it catches an empty or
    // cut-off file without fixing the exact length.
    EXPECT_GT(first.size(), 44u + 4u * 44100u);  // the four-bar main track plays 8 s
    EXPECT_EQ(first, ReadBytes("second.wav")) << choice;
    // Two silent files would also be equal, so the render must contain sound.
    EXPECT_FALSE(Onsets(first).empty()) << choice;
    byResampler.push_back(first);
  }
  EXPECT_NE(byResampler[0], byResampler[1]) << "linear interpolation sounds otherwise";
  EXPECT_NE(Render("songs/missing.sng -o none.wav"), 0);
  EXPECT_NE(Render("songs/song0.sng --resampler cubic -o none.wav"), 0);
}

// A performance recorded live by the program, its mix saved, then rendered from the file.
TEST_F(RenderTest, ARenderedMixSoundsWhereTheLivePerformanceDid) {
  {
    HeadlessOptions o;
    // This lies far beyond the last key at 4500, so the script does not end the session while the
    // loop below plays it.
    o.script = "at 100000000 close\n";
    o.audioOutPath = (data_.Path() / "live.wav").string();
    HeadlessHost host(o);
    InstallHost(&host);
    ResetShell();
    host.RegisterWindowClass(&MainWindowProc);
    host.CreateMainWindow();
    ASSERT_TRUE(OpenMixer());
    ASSERT_EQ(LoadSong("songs\\song0.sng"), 1);
    Shell().SongLoaded = 1;
    CSong& song = *Shell().song;
    // Set before Return starts the song, so that the recording covers the performance from its
    // beginning.
    song.mixFlags = CSong::MixRecord;
    MainWindowProc({WM_KEYDOWN, VK_RETURN, 1});
    // Pads 0 and 1 pressed and released at their own times, then Esc.
    const std::vector<std::pair<uint32_t, Message>> keys = {
        {900, {WM_KEYDOWN, 'I', 1}}, {1400, {WM_KEYUP, 'I', 0xC0000001u}},
        {2600, {WM_KEYDOWN, 'O', 1}}, {3100, {WM_KEYUP, 'O', 0xC0000001u}}, {4500, {WM_KEYUP, VK_ESCAPE, 0xC0000001u}}};
    size_t next = 0;
    while (song.playing) {
      // A turn that sends a key does not wait, so the clock stands still and another key already
      // due follows before time moves on.
      if (next < keys.size() && host.TimeGetTime() >= keys[next].first) {
        MainWindowProc(keys[next++].second);
      } else {
        IdleTick();
        host.WaitBriefly();  // the loop's idle turn: a millisecond passes
      }
    }
    // The dialog's answer has to be queued before the save command asks for a file name.
    host.AddScript("filedialog " + (data_.Path() / "recorded.mid").string() + "\n");
    shell::CmdSaveMixAs();
    MainWindowProc({WM_CLOSE, 0, 0});
    ResetShell();
    // The host lives in this block, so the installed pointer must be cleared before the brace
    // destroys it. The block ends before live.wav is read because the WAV is complete only once
    // the host is gone.
    InstallHost(nullptr);
  }
  ASSERT_TRUE(fs::exists("recorded.mid"));
  ASSERT_EQ(Render("songs/song0.sng --mix recorded.mid -o replay.wav"), 0);
  const auto live = Onsets(ReadBytes("live.wav"));
  const auto replay = Onsets(ReadBytes("replay.wav"));
  // Without a minimum, two files with no onsets would agree and pass.
  ASSERT_GE(live.size(), 5u);
  ASSERT_EQ(live.size(), replay.size());
  for (size_t i = 0; i < live.size(); ++i) {
    // 44.1 frames are one millisecond at 44100 Hz: a live onset at frame 22050 accepts a replayed
    // one from 22006 to 22094.
    EXPECT_NEAR(static_cast<double>(replay[i]), static_cast<double>(live[i]), 44.1) << "onset " << i;
  }
}

}  // namespace
