// Which files count as ripped tracks, in which folders, and who wins a number twice.
#include <gtest/gtest.h>

#include "platform/media/cdaudio/CdTracks.h"
#include "tests/cdaudio/SoundFiles.h"

using platform::FindCdTracks;
namespace fs = std::filesystem;

namespace {

// `file` is relative to the searched folder and may name a subfolder. Zero can mark a refusal
// because track00.wav is itself not a track.
struct NameCase {
  const char* file;
  int track;  // 0: not a track
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.file; }

class CdTrackName : public testing::TestWithParam<NameCase> {};

TEST_P(CdTrackName, IsATrackOrNot) {
  cdtest::TempFolder folder;
  // The file is empty, so a track is recognised by its name and place alone; whether it can be
  // decoded is not asked here.
  folder.Touch(GetParam().file);
  const auto tracks = FindCdTracks(folder.Path());
  if (GetParam().track == 0) {
    EXPECT_TRUE(tracks.empty()) << GetParam().file;
  } else {
    ASSERT_EQ(tracks.size(), 1u) << GetParam().file;
    EXPECT_EQ(tracks.begin()->first, GetParam().track);
    // The path must keep the spelling on disk, as in CDAudio/Track04.Ogg, though folder, name and
    // extension match in any case.
    EXPECT_EQ(tracks.begin()->second, folder.Path() / GetParam().file);
  }
}

// Leading zeros do not count, so track002 is 2, but the number must lie in 1 to 99. Nothing may
// stand before "track", or between the digits and the extension. Subfolders are searched one level
// deep and only under the known names.
INSTANTIATE_TEST_SUITE_P(Table, CdTrackName,
                         testing::Values(NameCase{"track02.ogg", 2}, NameCase{"Track02.wav", 2},
                                         NameCase{"track2.flac", 2}, NameCase{"TRACK17.FLAC", 17},
                                         NameCase{"track002.wav", 2}, NameCase{"track99.wav", 99},
                                         NameCase{"cdaudio/track03.wav", 3}, NameCase{"CDAudio/Track04.Ogg", 4},
                                         NameCase{"Music/track5.wav", 5}, NameCase{"MUSIC/TRACK06.WAV", 6},
                                         NameCase{"track00.wav", 0}, NameCase{"track100.wav", 0},
                                         NameCase{"track.wav", 0}, NameCase{"track02.mp3", 0},
                                         NameCase{"track02.wav.bak", 0}, NameCase{"mytrack02.wav", 0},
                                         NameCase{"track 2.wav", 0}, NameCase{"track2b.wav", 0},
                                         NameCase{"sounds/track02.wav", 0},
                                         NameCase{"music/extra/track02.wav", 0}),
                         [](const auto& test) {
                           std::string name;
                           for (const char* c = test.param.file; *c != '\0'; ++c)
                             name += std::isalnum(uint8_t(*c)) ? *c : '_';
                           // Each other character gives its own underscore, so "track 2.wav"
                           // becomes track_2_wav. Rows that differ only in punctuation would
                           // clash.
                           return name;
                         });

// Number 2 is claimed in all three places and the program folder wins; number 3 goes to cdaudio
// over music. The music file for 2 is created first, so creation order does not decide.
TEST(CdTracks, FolderOrderDecidesAClaimedNumberAndEveryTrackIsListed) {
  cdtest::TempFolder folder;
  for (const char* f : {"music/track02.ogg", "cdaudio/Track02.flac", "track02.wav", "music/track05.ogg",
                        "cdaudio/track3.wav", "music/track03.wav", "track4.flac", "Track04.wav"}) {
    folder.Touch(f);
  }
  const auto tracks = FindCdTracks(folder.Path());
  // Within one folder the name that sorts first wins, and a capital T sorts before a small t.
  // Comparing the whole map also catches any extra entry.
  const std::map<int, fs::path> want = {{2, folder.Path() / "track02.wav"},
                                        {3, folder.Path() / "cdaudio/track3.wav"},
                                        {4, folder.Path() / "Track04.wav"},  // sorts before track4.flac
                                        {5, folder.Path() / "music/track05.ogg"}};
  EXPECT_EQ(tracks, want);
}

TEST(CdTracks, AMissingFolderHasNone) {
  // The search must return an empty map here, not throw.
  EXPECT_TRUE(FindCdTracks(fs::temp_directory_path() / "dubrel-cd-no-such-folder").empty());
}

}  // namespace
