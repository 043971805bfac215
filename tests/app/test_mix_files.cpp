// Opening and saving mix files through the file dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "app/MixFiles.h"
#include "tests/app/ShellFixture.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Starts each test with a song loaded and drives the mix commands through scripted dialogs. A
// script line must be added before the command that will ask for it.
class MixFileTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    PickSelectedSong();
    ASSERT_EQ(Shell().SongLoaded, 1);
    // Taken after the base set-up, so it is the directory the commands start in. Command compares
    // against it after each call.
    programDir_ = fs::current_path();
  }
  // A file in the user's mix folder, where the dialogs open.
  fs::path Mix(const std::string& name) const { return data_.UserMixFolder() / name; }
  static void WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
    // The mix folder does not exist until a mix is first saved, so a test that places a file there
    // has to make the folder itself.
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before a command opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  void WriteMidi(const std::string& name, const std::vector<uint8_t>& bytes) const { WriteFile(Mix(name), bytes); }
  // A file that cannot be opened gives an empty vector, not an error.
  static std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Pad 2 pressed at 0 and released at 480, one beat later. The track is handed to the song
  // through the raw pointer and the test does not delete it.
  void GiveTheSongAMix() {
    auto* mix = new CTrack;
    tracktest::Fill(*mix, {{0, {0x90, Track2, 64}}, {480, {0x80, Track2, 64}}});
    Song().mixTrack = mix;
  }
  // A format 0 file of one track, division 480, with the given track body.
  static std::vector<uint8_t> Smf(uint16_t format, uint16_t tracks, std::vector<uint8_t> body) {
    // The header is 14 bytes: tag, length 6, then format, track count and division, high byte
    // first. Format and track count fill just their low bytes, so both must stay below 256. The
    // division is 0x01E0 = 480 ticks a beat.
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks), 0x01, 0xE0};
    for (uint16_t t = 0; t < tracks; ++t) {
      const auto n = static_cast<uint32_t>(body.size());
      // The length is big-endian: the 14 bytes of Body() give 0, 0, 0, 14. In a file's first track
      // these four bytes are at offsets 18 to 21. Each track gets the same body.
      f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      f.insert(f.end(), body.begin(), body.end());
    }
    return f;
  }
  // Press of pad 2 at 0, its release at 960 (two beats), the end of the track at 1872.
  static std::vector<uint8_t> Body() {
    // Times are deltas in groups of seven bits, the high bit meaning that another byte follows.
    // 0x87 0x40 is 7 * 128 + 64 = 960, and 0x87 0x10 is 7 * 128 + 16 = 912, which puts the end at
    // 960 + 912 = 1872.
    return {0x00, 0x90, 0x02, 0x40, 0x87, 0x40, 0x80, 0x02, 0x40, 0x87, 0x10, 0xFF, 0x2F, 0x00};
  }
  // Runs one menu command and checks that the current directory is back where it was. Relative
  // names such as the title file depend on that.
  void Command(void (*command)()) {
    command();
    EXPECT_EQ(fs::current_path(), programDir_);  // whatever the dialog did
  }
  fs::path programDir_;
};

TEST_F(MixFileTest, TwoTrackFileIsRefusedAndTheMixStays) {
  Song().LoadDemoMix(host_.Screen());
  CTrack* demo = Song().mixTrack;
  WriteMidi("two.mid", Smf(1, 2, Body()));
  host_.AddScript("filedialog two.mid\n");
  Command(&shell::CmdOpenMix);
  EXPECT_EQ(host_.Transcript().back().text, "More than 1 track in MIDI file.");
  // The same pointer, not just equal contents: the track count is checked before the old mix is
  // given up.
  EXPECT_EQ(Song().mixTrack, demo);
  EXPECT_EQ(Song().mixIsDemo, 1);
}

TEST_F(MixFileTest, ADamagedTrackAfterTheDemoMixLeavesNoMix) {
  Song().LoadDemoMix(host_.Screen());
  const uint32_t demoLength = Song().demoMix.loopLength;
  std::vector<uint8_t> bad = Smf(0, 1, Body());
  // Offset 21 is the low byte of the first track's length, so the track claims 64 bytes where 14
  // follow. The header stays good, and the failure comes while the track is read.
  bad[21] = 0x40;  // the track claims more bytes than the file holds
  WriteMidi("bad.mid", bad);
  host_.AddScript("filedialog bad.mid\n");
  Command(&shell::CmdOpenMix);
  EXPECT_EQ(host_.Transcript().back().text, "Error parsing Midi File");
  // Unlike a refused file, one that fails during parsing has already cost the song its current
  // mix. The demo flag and the file name must go with it, or they would describe a mix that is
  // gone.
  EXPECT_EQ(Song().mixTrack, nullptr);
  EXPECT_EQ(Song().mixIsDemo, 0);
  EXPECT_TRUE(Song().mixFileName.empty());
  EXPECT_EQ(Song().demoMix.loopLength, demoLength);  // the demo mix itself is intact
}

TEST_F(MixFileTest, OpenThenSaveWritesBackWithoutADialog) {
  WriteMidi("mine.mid", Smf(0, 1, Body()));
  host_.AddScript("filedialog mine.mid\n");
  Command(&shell::CmdOpenMix);
  ASSERT_NE(Song().mixTrack, nullptr);
  // The loop length counts whole bars only, and a bar is 4 beats of 480 ticks. 1872 / 1920 rounds
  // down to 0.
  EXPECT_EQ(Song().mixTrack->loopLength, 0u);  // 1872 ticks: less than one bar of 1920
  const size_t dialogs = host_.Transcript().size();
  // Opening the file set the mix's file name, so Save has a target. No dialog is scripted here,
  // and the unchanged transcript shows that none was asked for.
  Command(&shell::CmdSaveMix);
  EXPECT_EQ(host_.Transcript().size(), dialogs);  // no dialog, no message
  auto events = tracktest::EntriesOf(Song().mixTrack->GetMemFile());
  // The press and the release. The end-of-track event in the file does not become an entry.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].first, 960u);
}

TEST_F(MixFileTest, SaveAsThenOpenGivesTheSameEventsAndWholeBars) {
  auto* mix = new CTrack;
  // The last event decides the length: 5000 / 1920 is 2 with a rest, so the reopened mix loops at
  // 2 * 1920 = 3840 while the Stop at 5000 is still kept.
  tracktest::Fill(*mix, {{0, {0x90, Track2, 64}}, {4000, {0x80, Track2, 64}}, {5000, {0x80, Stop, 64}}});
  Song().mixTrack = mix;
  host_.AddScript("filedialog saved.mid\n");
  Command(&shell::CmdSaveMixAs);
  ASSERT_TRUE(fs::exists(Mix("saved.mid")));
  EXPECT_EQ(host_.Transcript().back().caption, "Save Current Mix File As...");
  host_.AddScript("filedialog saved.mid\n");
  Command(&shell::CmdOpenMix);
  ASSERT_NE(Song().mixTrack, nullptr);
  auto events = tracktest::EntriesOf(Song().mixTrack->GetMemFile());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].second, (tracktest::Bytes{0x90, Track2, 64}));
  EXPECT_EQ(events[2].first, 5000u);
  EXPECT_EQ(Song().mixTrack->loopLength, 3840u);  // 5000 ticks: two whole bars of 1920
  EXPECT_EQ(Song().mixFileName, Mix("saved.mid").string());
}

// A saved mix as another program reads it: format 0, one track, every event in place.
TEST_F(MixFileTest, ASavedMixIsReadByAnotherMidiParser) {
  auto* mix = new CTrack;
  tracktest::Fill(*mix, {{0, {0x90, Track2, 64}}, {480, {0x80, Track2, 64}}, {1000, {0x80, Stop, 64}}});
  Song().mixTrack = mix;
  host_.AddScript("filedialog peer.mid\n");
  Command(&shell::CmdSaveMixAs);
  // The parser gives each message's time as a delta, so the script adds them up before printing.
  // Meta events count towards the time but are not printed, since they have no note.
  const std::string script =
      "import mido,sys\n"
      "f=mido.MidiFile(sys.argv[1])\n"
      "print(f.type,len(f.tracks),f.ticks_per_beat)\n"
      "t=0\n"
      "for m in f.tracks[0]:\n"
      "  t+=m.time\n"
      "  if not m.is_meta: print(t,m.type,m.note,m.velocity)\n";
  std::ofstream("peer.py") << script;
  // Error output goes into the same file, so a failed run shows the interpreter's own message in
  // the assertion below.
  const int status = std::system(("/usr/bin/python3 peer.py " + Mix("peer.mid").string() + " > peer.txt 2>&1").c_str());
  ASSERT_EQ(status, 0) << std::ifstream("peer.txt").rdbuf();
  std::ifstream in("peer.txt");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "0 1 480\n0 note_on 2 64\n480 note_off 2 64\n1000 note_off 22 64\n");
}

TEST_F(MixFileTest, CancellingChangesNothing) {
  Song().LoadDemoMix(host_.Screen());
  CTrack* before = Song().mixTrack;
  // The demo mix has no file name, so plain Save has no file to write back to and belongs in this
  // list. Each command gets its own scripted cancel.
  for (void (*command)() : {&shell::CmdOpenMix, &shell::CmdSaveMixAs, &shell::CmdSaveMix}) {
    host_.AddScript("filedialog cancel\n");
    Command(command);
    EXPECT_EQ(Song().mixTrack, before);
    EXPECT_TRUE(Song().mixFileName.empty());
  }
}

TEST_F(MixFileTest, TheDialogIsAskedInTheProgramDirectoryEvenAfterBrowsingElsewhere) {
  WriteMidi("elsewhere/far.mid", Smf(0, 1, Body()));
  host_.AddScript("filedialog elsewhere/far.mid\n");
  Command(&shell::CmdOpenMix);
  ASSERT_NE(Song().mixTrack, nullptr);
  // The title's name is relative, so it is found only if the command came back from the folder
  // that was browsed.
  EXPECT_TRUE(FileExists(kTitleFile));
}

TEST_F(MixFileTest, DialogsOpenInTheUsersMixFolderThenBesideTheLastMix) {
  GiveTheSongAMix();
  ASSERT_FALSE(fs::exists(data_.UserMixFolder()));  // made on first use
  host_.AddScript("filedialog take1\n");              // typed without an extension
  Command(&shell::CmdSaveMixAs);
  EXPECT_TRUE(fs::exists(Mix("take1.mid")));
  EXPECT_FALSE(fs::exists(programDir_ / "take1.mid"));
  EXPECT_FALSE(fs::exists(programDir_ / "take1"));

  // Outside the mix folder, so that the two possible starting folders of the next dialog can be
  // told apart.
  const fs::path elsewhere = data_.Path() / "elsewhere" / "far.mid";
  WriteFile(elsewhere, Smf(0, 1, Body()));
  host_.AddScript("filedialog " + elsewhere.string() + "\n");
  Command(&shell::CmdOpenMix);
  ASSERT_NE(Song().mixTrack, nullptr);
  // A bare name lands in the folder the dialog opened in, here the one far.mid was opened from,
  // and again gets its extension.
  host_.AddScript("filedialog copy\n");
  Command(&shell::CmdSaveMixAs);
  EXPECT_TRUE(fs::exists(elsewhere.parent_path() / "copy.mid"));
  host_.AddScript("filedialog again.mid\n");
  Command(&shell::CmdOpenMix);  // a file that is not there is no mix: the folder stays
  EXPECT_EQ(Shell().lastMixFolder, elsewhere.parent_path().string() + "/");
}

TEST_F(MixFileTest, WithoutTheDataHomeTheMixFolderIsUnderHome) {
  const char* home = std::getenv("HOME");
  // Copied before the variable is changed, because the pointer from getenv may no longer be valid
  // after setenv.
  const std::string previousHome = home != nullptr ? home : "";
  ::setenv("HOME", (data_.Path() / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  GiveTheSongAMix();
  host_.AddScript("filedialog take\n");
  Command(&shell::CmdSaveMixAs);
  ::setenv("HOME", previousHome.c_str(), 1);
  // With XDG_DATA_HOME unset the data folder falls back to .local/share under HOME. HOME points
  // into the test's data folder, so the real home is left alone.
  EXPECT_TRUE(fs::exists(data_.Path() / "home" / ".local" / "share" / "dubrel" / "mixes" / "take.mid"));
}

TEST_F(MixFileTest, AReadOnlyMixIsRefusedWithFileWriteErrorAndKept) {
  const std::vector<uint8_t> old = Smf(0, 1, Body());
  WriteMidi("kept.mid", old);
  // Replaces all permission bits, which leaves nobody the right to write. The test needs an
  // account bound by these bits; root could write to the file anyway.
  fs::permissions(Mix("kept.mid"), fs::perms::owner_read | fs::perms::group_read);
  GiveTheSongAMix();
  host_.AddScript("filedialog kept.mid\n");
  Command(&shell::CmdSaveMixAs);
  EXPECT_EQ(host_.Transcript().back().caption, "File Write Error");
  EXPECT_EQ(host_.Transcript().back().text, Mix("kept.mid").string());
  // The old contents survive whole, so the save must find out that it cannot write before it cuts
  // the file short.
  EXPECT_EQ(Bytes(Mix("kept.mid")), old);
}

// A program folder and a mix whose names the code page cannot spell: the folder comes
// back after each dialog, relative names still load, and the mix has exactly its name.
TEST_F(MixFileTest, NamesOutsideTheCodePageSurviveDialogsAndSaves) {
  const fs::path program = data_.Path() / "\xE7\xA8\x8B\xE5\xBA\x8F";
  for (const char* part : {"drivers", "songs"}) {
    fs::create_directories(program / part);
    // The target exists already, so the contents of each folder are copied into it, not the folder
    // under its own name.
    fs::copy(data_.Path() / part, program / part, fs::copy_options::recursive);
  }
  fs::current_path(program);
  // Must follow the change of directory, since Command compares against this value.
  programDir_ = program;
  GiveTheSongAMix();
  const fs::path mix = Mix("\xE6\xB7\xB7\xE9\x9F\xB3.mid");
  host_.AddScript("filedialog \xE6\xB7\xB7\xE9\x9F\xB3\n");  // the dialog leaves the program folder
  Command(&shell::CmdSaveMixAs);
  ASSERT_TRUE(fs::exists(mix));
  // The song holds the name in a code page form that still leads back to the exact path, both for
  // opening the file and for showing it.
  EXPECT_EQ(HostPath(Song().mixFileName), mix.string());
  EXPECT_EQ(Cp1252ToUtf8(Song().mixFileName), mix.string());  // as a message box shows it
  host_.AddScript("filedialog " + mix.string() + "\n");
  Command(&shell::CmdOpenMix);
  ASSERT_NE(Song().mixTrack, nullptr);
  EXPECT_EQ(tracktest::EntriesOf(Song().mixTrack->GetMemFile()).size(), 2u);
  EXPECT_TRUE(FileExists(kTitleFile));
  EXPECT_TRUE(FileExists("songs\\song1.sng"));
  // Leaves the program folder made above, which lies inside the data folder, before the fixture is
  // torn down.
  fs::current_path(data_.Path());
}

// What is no plain file is not opened as a mix: a device reads as a file without end, a
// folder as nothing (a FIFO, which would hold the program, is refused the same way).
struct NoPlainFile {
  const char* name;
  // Gets the mix folder, makes there what it needs, and returns the path to choose. An empty
  // string means it could not be made, and the test then stops.
  std::string (*make)(const fs::path& folder);  // the path chosen in the dialog
};

const NoPlainFile NoPlainFiles[] = {
    {"ADevice", [](const fs::path&) { return std::string("/dev/zero"); }},
    {"AFolder", [](const fs::path& folder) {
       fs::create_directories(folder / "folder.mid");
       return (folder / "folder.mid").string();
     }},
};

// MixFileTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
class MixFileOpening : public MixFileTest, public ::testing::WithParamInterface<NoPlainFile> {};

TEST_P(MixFileOpening, OfWhatIsNoPlainFileCannotOpenItAndTheMixStays) {
  Song().LoadDemoMix(host_.Screen());
  CTrack* demo = Song().mixTrack;
  const std::string path = GetParam().make(data_.UserMixFolder());
  ASSERT_FALSE(path.empty()) << "cannot make " << GetParam().name;
  host_.AddScript("filedialog " + path + "\n");
  Command(&shell::CmdOpenMix);
  EXPECT_EQ(host_.Transcript().back().caption, "Can't Open File");
  // The kind of file is checked before the mix is touched, so the demo mix stays, unlike after a
  // parse error.
  EXPECT_EQ(Song().mixTrack, demo);
  EXPECT_EQ(Song().mixIsDemo, 1);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Chosen, MixFileOpening, ::testing::ValuesIn(NoPlainFiles),
                         [](const auto& p) { return std::string(p.param.name); });

// The final '|' names the separator, and the pieces before it are taken in twos as description and
// pattern. The doubled bar at the end adds no third pair. Blanks around a bar stay in the pieces,
// so " *.mid " keeps both of its own.
TEST(MixFilters, TheLastCharacterSeparatesAndBlanksAreKept) {
  auto plain = FilterPairs("Mix Files (*.mid)|*.mid|All Files (*.*)|*.*||");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].description, "Mix Files (*.mid)");
  EXPECT_EQ(plain[1].pattern, "*.*");
  auto spaced = FilterPairs("Mix Files (*.mid) | *.mid | All Files (*.*) | *.* ||");
  ASSERT_EQ(spaced.size(), 2u);
  EXPECT_EQ(spaced[0].description, "Mix Files (*.mid) ");
  EXPECT_EQ(spaced[0].pattern, " *.mid ");
  EXPECT_EQ(spaced[1].pattern, " *.* ");
}

}  // namespace
