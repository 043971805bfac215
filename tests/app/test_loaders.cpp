// Loading and deleting the title and the song, with the pools and every message.
#include <gtest/gtest.h>

#include "app/Shell.h"
#include "archive/Archive.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/support/DataFolder.h"
#include "title/Title.h"

using namespace platform;

namespace {

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShell();
    InstallHost(&host_);
  }
  // Runs after failed loads too, so both deletes must cope with a null song or title. DeleteSong
  // leaves the song pool reserved for the next song, hence the explicit Release; DeleteTitle gives
  // its own pool back. The host goes last, after the shell state is reset.
  void TearDown() override {
    ShellState& s = Shell();
    DeleteSong();
    DeleteTitle();
    s.SongPool.Release();
    ResetShell();
    InstallHost(nullptr);
  }
  std::string LastText() const { return host_.Transcript().empty() ? "" : host_.Transcript().back().text; }

  HeadlessHost host_;
};

TEST_F(LoaderTest, MissingSongFileNamesTheFile) {
  apptest::DataFolder data(3, songfixture::SongRecipe(), {0});
  EXPECT_EQ(LoadSong("songs\\song2.sng"), 0);
  ASSERT_EQ(host_.Transcript().size(), 1u);
  EXPECT_EQ(host_.Transcript()[0].text, "songs\\song2.sng");
  EXPECT_EQ(host_.Transcript()[0].caption, "Can't Find File");
  EXPECT_EQ(Shell().song, nullptr);
  EXPECT_EQ(Shell().SongPool.IsReserved(), 0);
}

TEST_F(LoaderTest, SongFileFailuresEachGiveOneMessageAndNoSong) {
  songfixture::SongFile good = songfixture::BuildSongFile();
  // Keeps three bytes past the start of item 14, so reading stops in the middle of an item and not
  // on a boundary between two.
  std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + static_cast<long>(good.itemStart[14]) + 3);
  songfixture::SongRecipe unloadable;
  // A picture that cannot be made is reported as lack of memory, not as a bad file, though the
  // version number is good.
  unloadable.invalidPicture = songfixture::PadPicture(5, 2);
  songfixture::SongRecipe version8;
  version8.version = 8;
  struct Row {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const Row rows[] = {
      {cut, "Invalid Song Version Number"},  // ends inside the first name text
      {songfixture::SongFileBytes(version8), "Invalid Song Version Number"},
      {songfixture::SongFileBytes(unloadable), "Not enough memory to load this song.\nQuit other applications and try again."},
  };
  apptest::DataFolder data(1);
  for (const Row& row : rows) {
    data.WriteSong(0, row.bytes);
    // The transcript grows over all rows, so the count is taken before each load to show that
    // exactly one box was added.
    const size_t before = host_.Transcript().size();
    EXPECT_EQ(LoadSong("songs\\song0.sng"), 0) << row.text;
    ASSERT_EQ(host_.Transcript().size(), before + 1);
    EXPECT_EQ(LastText(), row.text);
    EXPECT_EQ(host_.Transcript().back().caption, Shell().AppCaption);
    EXPECT_EQ(Shell().song, nullptr);
    EXPECT_EQ(Shell().SongPool.IsReserved(), 0);  // a failed load gives the pool back
  }
}

TEST_F(LoaderTest, SongPoolIsReservedOnceAndThenOnlyReset) {
  apptest::DataFolder data(3);
  ASSERT_EQ(LoadSong("songs\\song0.sng"), 1);
  const uint8_t* base = Shell().SongPool.poolBase;
  // Bytes taken by one song. The later songs must take the same amount: if DeleteSong and LoadSong
  // left the old allocations in place, the second song would show about twice this figure.
  const uint32_t usedByOne = SongPoolSize - Shell().SongPool.Available();
  for (const char* name : {"songs\\song1.sng", "songs\\song2.sng"}) {
    DeleteSong();
    ASSERT_EQ(LoadSong(name), 1) << name;
    EXPECT_EQ(Shell().SongPool.poolBase, base);  // the same region, emptied, not a new one
    EXPECT_EQ(SongPoolSize - Shell().SongPool.Available(), usedByOne);
  }
  EXPECT_TRUE(host_.Transcript().empty());
  DeleteSong();
  // The pool is still reserved from the songs before, yet a failed load releases it. The next good
  // load therefore has to reserve it anew.
  EXPECT_EQ(LoadSong("songs\\missing.sng"), 0);
  EXPECT_EQ(Shell().SongPool.IsReserved(), 0);
  ASSERT_EQ(LoadSong("songs\\song0.sng"), 1);  // reserves again
  EXPECT_EQ(Shell().SongPool.IsReserved(), 1);
}

TEST_F(LoaderTest, TitleFailures) {
  apptest::DataFolder data(3);
  std::vector<uint8_t> tooMany = apptest::TitleFileBytes(3);
  tooMany[0] = 21;  // more entries than a title can hold
  std::vector<uint8_t> cut = apptest::TitleFileBytes(3);
  // Half a file has a valid count but runs out of data, and it gets the same message as a count
  // that is too high.
  cut.resize(cut.size() / 2);
  for (const auto& bytes : {tooMany, cut}) {
    data.WriteFile("drivers/spin.imc", bytes);
    const size_t before = host_.Transcript().size();
    EXPECT_EQ(LoadTitle(kTitleFile), 0);
    ASSERT_EQ(host_.Transcript().size(), before + 1);
    EXPECT_EQ(LastText(), "Invalid Title Version Number");
    EXPECT_EQ(Shell().title, nullptr);
    EXPECT_EQ(Shell().TitlePool.IsReserved(), 0);
  }
  // A file that is not there is told differently from a bad one: the text is the path as passed
  // in, and the caption carries the reason.
  EXPECT_EQ(LoadTitle("drivers\\none.imc"), 0);
  EXPECT_EQ(LastText(), "drivers\\none.imc");
  EXPECT_EQ(host_.Transcript().back().caption, "Can't Open File");
}

TEST_F(LoaderTest, TheTitleKeepsItsSelectionAcrossDeletion) {
  apptest::DataFolder data(3);
  ASSERT_EQ(LoadTitle(kTitleFile), 1);
  EXPECT_EQ(Shell().title->selectedSong, 0);  // the first title of the run
  EXPECT_EQ(Shell().TitlePool.IsReserved(), 1);
  // DeleteTitle copies this to SavedTitleSelection, which outlives the title and its pool, and the
  // next LoadTitle takes it from there.
  Shell().title->selectedSong = 2;
  DeleteTitle();
  EXPECT_EQ(Shell().TitlePool.IsReserved(), 0);
  EXPECT_EQ(Shell().SavedTitleSelection, 2);
  ASSERT_EQ(LoadTitle(kTitleFile), 1);
  EXPECT_EQ(Shell().title->selectedSong, 2);

  Shell().title->selectedSong = 2;
  DeleteTitle();
  // With two songs the valid selections are 0 and 1, so the saved 2 is out of range and the load
  // falls back to 0.
  data.WriteFile("drivers/spin.imc", apptest::TitleFileBytes(2));
  ASSERT_EQ(LoadTitle(kTitleFile), 1);
  EXPECT_EQ(Shell().title->selectedSong, 0);  // not below songCount
}

}  // namespace
