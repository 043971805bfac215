/*
 * Starts the program through AppMain on a headless host and checks the message boxes left in that
 * host's transcript, then tests a few helpers directly: caption, program directory, sound card
 * line and idle tick. The installed host, the shell state and the current directory belong to the
 * whole process, so the fixture sets them up before a test and puts the host and directory back
 * after it. A test that starts the program repeatedly calls ResetShell between runs and gives each
 * run a new host, which keeps the transcripts apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/Shell.h"
#include "app/StartupChecks.h"
#include "platform/backends/headless/HeadlessHost.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Follows the probe's own line in the box. That line already ends in a line break, so the leading
// one here leaves a blank line between them.
const char* kQuestion =
    "\nThere is a problem with your sound card's DirectSound driver.\nDubrel will not be able to run.\n"
    "Do you want to try anyway?";

// A headless host whose window cannot be had.
class NoWindowHost : public HeadlessHost {
 public:
  // `classFails` picks the step that fails: true stops at the class registration, false lets it
  // through so that the window creation fails instead.
  NoWindowHost(bool classFails) : HeadlessHost(HeadlessOptions{}), classFails_(classFails) {}
  bool RegisterWindowClass(WindowProc proc) override { return !classFails_ && HeadlessHost::RegisterWindowClass(proc); }
  bool CreateMainWindow() override { return false; }

 private:
  bool classFails_;
};

// Runs the program in a fresh empty folder and gives back its message boxes.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("dubrel-startup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder's name can repeat from one run to the next, so leftovers of an interrupted run go
    // first; a stray title file would change which boxes appear.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ResetShell();
  }
  // The hosts are locals of the test bodies and already destroyed here, so the installed pointer
  // is dropped. The directory is changed back before the delete because some systems refuse to
  // remove a process's current directory.
  void TearDown() override {
    InstallHost(nullptr);
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // `args` is the argument text alone, `line` the whole command line including the program's name.
  // The host stays installed after the return, so it must outlive any later use.
  int Run(HeadlessHost& host, const std::string& args = "", const std::string& line = "dubrel") {
    InstallHost(&host);
    return AppMain(args, line);
  }
  fs::path previous_, dir_;
};

TEST_F(StartupTest, EmptyFolderEndsWithTheMissingTitleMessage) {
  HeadlessHost host;
  // The exit code is 0 even though start-up failed; only the transcript shows what went wrong.
  EXPECT_EQ(Run(host), 0);
  ASSERT_EQ(host.Transcript().size(), 1u);
  const TranscriptEntry& e = host.Transcript()[0];
  EXPECT_EQ(e.text, "Can't Find Title File");
  EXPECT_EQ(e.caption, "Dubrel95 Version 2.15 (Zeph)");  // boxes before the mixer opens never carry "(MMX)"
  EXPECT_EQ(e.buttons, "OK");
}

TEST_F(StartupTest, AnUnreadableTitleFileEndsAfterItsOwnMessage) {
  fs::create_directories(dir_ / "drivers");
  std::ofstream(dir_ / "drivers" / "spin.imc") << "\x03";  // cut inside the first WORD
  HeadlessHost host;
  EXPECT_EQ(Run(host), 0);
  ASSERT_EQ(host.Transcript().size(), 2u);
  EXPECT_EQ(host.Transcript()[0].text, "Invalid Title Version Number");
  EXPECT_EQ(host.Transcript()[1].text, "Error Loading Title File");
  EXPECT_EQ(host.Transcript()[1].caption, "Dubrel95 Version 2.15 (Zeph)");
}

TEST_F(StartupTest, WindowFailures) {
  for (bool classFails : {true, false}) {
    ResetShell();
    NoWindowHost host(classFails);
    EXPECT_EQ(Run(host), 0);
    ASSERT_EQ(host.Transcript().size(), 1u);
    EXPECT_EQ(host.Transcript()[0].text, classFails ? "RegisterClass failure" : "CreateWindow failure");
    // These two boxes carry the plain name, not the versioned caption of the title errors.
    EXPECT_EQ(host.Transcript()[0].caption, "DUBREL");
  }
}

TEST_F(StartupTest, SoundCardQuestion) {
  struct Row {
    const char* script;
    const char* line;
    size_t boxes;  // No ends the program before the title is looked for
  };
  const Row rows[] = {
      {"soundcard emulated\nanswer No\n", "No DirectSound Driver Support for this Sound Card.\r\n", 1},
      {"soundcard allocated\nanswer Yes\n", "DSERR_ALLOCATED:Can't get Sound Card Information.\r\n", 2},
      {"soundcard nodriver\nanswer No\n", "DSERR_NODRIVER:Can't find Sound Card Driver.\r\n", 1},
  };
  for (const Row& row : rows) {
    ResetShell();
    HeadlessHost host(WithScript(row.script));
    EXPECT_EQ(Run(host), 0);
    ASSERT_EQ(host.Transcript().size(), row.boxes) << row.script;
    EXPECT_EQ(host.Transcript()[0].text, std::string(row.line) + kQuestion);
    EXPECT_EQ(host.Transcript()[0].buttons, "YesNo");
    // Yes lets start-up go on to the empty folder, where the missing title adds the second box.
    if (row.boxes == 2) {
      EXPECT_EQ(host.Transcript()[1].text, "Can't Find Title File");
    }
  }
}

TEST_F(StartupTest, MemoryWarningAtOrBelow15000KB) {
  for (auto [kb, warned] : {std::pair{15000, true}, {1, true}, {15001, false}, {0xFFFF, false}}) {
    ResetShell();
    HeadlessHost host(WithScript("memory " + std::to_string(kb) + "\n"));
    Run(host);
    // The missing title always gives one box, so a warning makes it two. The limit is inclusive:
    // 15000 warns, 15001 does not.
    ASSERT_EQ(host.Transcript().size(), warned ? 2u : 1u) << kb;
    if (warned) {
      EXPECT_EQ(host.Transcript()[0].text,
                "You have less than 16 Megabytes of RAM.\nYou may experience performance problems.");
    }
  }
}

TEST_F(StartupTest, AnArgumentMakesTheProgramDirectoryCurrent) {
  fs::path program = dir_ / "bin";
  fs::create_directories(program);
  std::string line = (program / "dubrel").string();
  // The directory is cut after the last backslash, so the native path is rewritten with
  // backslashes.
  std::replace(line.begin(), line.end(), '/', '\\');
  HeadlessHost host;
  Run(host, "x", line + " x");
  // The system may report the current directory with links resolved, so the expected path is
  // resolved too.
  EXPECT_EQ(fs::current_path(), fs::canonical(program));

  ResetShell();
  // The first run left the process in `bin`; starting from `dir_` again makes an unwanted change
  // visible.
  fs::current_path(dir_);
  HeadlessHost again;
  Run(again, "", line);  // no argument text: the directory stays
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_));
}

TEST(MixerAcceleration, EveryCodeButTwoAppendsMmx) {
  for (auto [code, caption] : {std::pair{2, "Dubrel95 Version 2.15 (Zeph)"}, {1, "Dubrel95 Version 2.15 (Zeph)(MMX)"},
                               {0, "Dubrel95 Version 2.15 (Zeph)(MMX)"}, {257, "Dubrel95 Version 2.15 (Zeph)(MMX)"}}) {
    // A fresh copy for each code, since the suffix is appended and would pile up.
    std::string text = kBaseCaption;
    NoteMixerAcceleration(text, code);
    EXPECT_EQ(text, caption) << code;
  }
}

TEST(ProgramDirectory, CutsThePathBeforeTheArgumentsAfterItsLastBackslash) {
  const struct {
    const char* line;
    const char* arguments;
    const char* dir;
  } rows[] = {
      {"C:\\GAMES\\DUBREL\\DUBREL.EXE song", "song", "C:\\GAMES\\DUBREL\\"},
      {"C:\\GAMES\\MY DUBREL\\DUBREL.EXE a b", "a b", "C:\\GAMES\\MY DUBREL\\"},  // a blank in a folder's name
      {"C:\\GAMES\\MY DUBREL\\DUBREL.EXE x", "y", "C:\\GAMES\\"},  // not our line: its first word
      {"\"C:\\GAMES\\DUBREL.EXE\" x", "x", "\"C:\\GAMES\\"},     // quotes are not special
      {"DUBREL.EXE x", "x", ""},
      {"\\DUBREL.EXE x", "x", "\\"},
  };
  // With matching arguments the path is all that precedes them, blanks included. With "y" against
  // a line ending in "x", the first word "C:\GAMES\MY" is used, which cuts to "C:\GAMES\".
  for (const auto& r : rows) EXPECT_EQ(ProgramDirectory(r.line, r.arguments), r.dir) << r.line;
}

TEST(SoundCard, EachProbeHasItsLine) {
  const std::pair<SoundProbe, const char*> rows[] = {
      {SoundProbe::Usable, "Sound Card validated OK.\r\n"},
      {SoundProbe::CapsFailed, "Can't get Sound Card Capabilities.\r\n"},
      {SoundProbe::Emulated, "No DirectSound Driver Support for this Sound Card.\r\n"},
      {SoundProbe::NoAggregation, "DSERR_NOAGGREGATION:Can't get Sound Card Information.\r\n"},
      {SoundProbe::OutOfMemory, "DSERR_OUTOFMEMORY:Can't get Sound Card Information.\r\n"},
      {SoundProbe::InvalidParam, "DSERR_INVALIDPARAM:Can't get Sound Card Information.\r\n"},
      {SoundProbe::Allocated, "DSERR_ALLOCATED:Can't get Sound Card Information.\r\n"},
      {SoundProbe::NoDriver, "DSERR_NODRIVER:Can't find Sound Card Driver.\r\n"},
      {SoundProbe::OtherError, "Can't get Sound Card Information.\r\n"},
  };
  HeadlessHost host;
  InstallHost(&host);
  for (auto [probe, line] : rows) {
    host.SetSoundProbe(probe);
    // Starts non-empty to show that the check replaces the text and does not append to it.
    std::string text = "previous contents";
    EXPECT_EQ(CheckSoundCard(text), probe == SoundProbe::Usable ? 1 : 0);
    EXPECT_EQ(text, line);
  }
  InstallHost(nullptr);
}

class FakeVideo : public VideoPlayer {
 public:
  int32_t position = 0;
  bool closed = false;
  int32_t EndPosition() override { return 100; }
  int32_t Position() override { return position; }
  void Play() override {}
  void Close() override { closed = true; }
};

TEST(IdleTick, TheVideoEndShowsTheTitle) {
  HeadlessHost host;
  InstallHost(&host);
  host.RegisterWindowClass(&MainWindowProc);
  host.CreateMainWindow();
  ResetShell();
  auto video = std::make_unique<FakeVideo>();
  // The shell takes ownership below; this plain pointer, used to move the position and read
  // `closed`, is valid only while the shell keeps the player.
  FakeVideo* v = video.get();
  ShellState& s = Shell();
  s.video = std::move(video);
  s.videoEnd = 100;
  s.VideoPlaying = s.TitleLoaded = s.TitleShown = 1;

  // Positions 0 and 99 lie before the end at 100 and leave the video playing; reaching exactly 100
  // ends it.
  for (int32_t pos : {0, 99}) {
    v->position = pos;
    EXPECT_EQ(IdleTick(), 1);
    EXPECT_EQ(s.VideoPlaying, 1);
  }
  v->position = 100;
  EXPECT_EQ(IdleTick(), 1);
  EXPECT_EQ(s.VideoPlaying, 0);
  EXPECT_TRUE(v->closed);
  EXPECT_EQ(s.TitleShown, 1);
  // No fixture cleans up here, so the state is reset and the host uninstalled before the local
  // host goes out of scope.
  ResetShell();
  InstallHost(nullptr);
}

}  // namespace
