// The window procedure and the screen states, driven message by message.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/midi/TrackFixture.h"
#include "tests/app/ShellFixture.h"
#include "title/Title.h"

using namespace platform;

namespace {

using apptest::ShellTest;

// Both title flags drop to 0 once the song is up, so a successful pick unloads the title as well
// as hiding it.
TEST_F(ShellTest, PickingASongShowsItsScreenAndHoldingAKeyIsOnePress) {
  PickSelectedSong();
  ASSERT_EQ(Shell().SongLoaded, 1);
  EXPECT_EQ(Shell().TitleShown, 0);
  EXPECT_EQ(Shell().TitleLoaded, 0);
  EXPECT_EQ(Shell().CurrentSongFile, "songs\\song0.sng");

  Song().mixFlags = CSong::MixRecord;
  KeyDown(VK_RETURN);  // starts the stopped song
  ASSERT_EQ(Song().playing, 1);
  KeyDown('I');
  KeyDown('I', true);
  KeyDown('I', true);
  KeyUp('I');
  KeyDown(VK_RETURN);  // while playing: an ordinary action
  const auto events = Recorded();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].second, (tracktest::Bytes{0x90, Track0, 64}));
  EXPECT_EQ(events[1].second, (tracktest::Bytes{0x80, Track0, 64}));
  EXPECT_EQ(events[2].second, (tracktest::Bytes{0x90, Start, 64}));
}

TEST_F(ShellTest, AboutBoxOnTheTitleAndOnAStoppedSongButNotWhilePlaying) {
  // No song is picked yet, so the title gets this key.
  KeyUp('Y');
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(host_.Transcript()[0].text, "Dubrel");
  PickSelectedSong();
  KeyUp('Y');
  EXPECT_EQ(Boxes(), 2u);
  Song().mixFlags = CSong::MixRecord;
  KeyDown(VK_RETURN);
  KeyUp('Y');
  EXPECT_EQ(Boxes(), 2u);
  // While the song plays, the same key up becomes a recorded 0x80 event instead of a third box.
  ASSERT_EQ(Recorded().size(), 1u);
  EXPECT_EQ(Recorded()[0].second, (tracktest::Bytes{0x80, About, 64}));
}

TEST_F(ShellTest, AClickedPadPostsItsKeyThenTheSpaceBar) {
  PickSelectedSong();
  const Rect pad = songfixture::PadRect(0);
  // Five pixels in from the pad's top left corner, so the click does not depend on how edges are
  // counted.
  const uint32_t at = PointParam(static_cast<uint32_t>(pad.left + 5), static_cast<uint32_t>(pad.top + 5));
  Send(WM_LBUTTONDOWN, 0, at);
  auto down = Posted();
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0].message, WM_KEYDOWN);
  EXPECT_EQ(down[0].wParam, uint32_t('I'));
  EXPECT_EQ(down[0].lParam, 0u);  // empty key data: never an auto-repeat
  EXPECT_EQ(down[1].wParam, uint32_t(VK_SPACE));
  Send(WM_LBUTTONUP, 0, at);
  // Two messages are expected here, not four, so the first Posted() call has to take the key-down
  // pair off the queue.
  auto up = Posted();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].message, WM_KEYUP);
  EXPECT_EQ(up[0].wParam, uint32_t('I'));
  EXPECT_EQ(up[1].wParam, uint32_t(VK_SPACE));
}

TEST_F(ShellTest, PickingTheLoadedSongAgainDoesNotReadItsFile) {
  PickSelectedSong();
  CSong* first = Shell().song;
  KeyUp(CmdBackToTitle);  // what the song screen's back button posts
  ASSERT_EQ(Shell().TitleShown, 1);
  EXPECT_EQ(Shell().SongLoaded, 1);
  // With the file gone, a second read would end in an error box. The pointer check alone would not
  // prove reuse, because a new song could be placed at the same address.
  std::filesystem::remove(data_.SongPath(0));
  PickSelectedSong();
  EXPECT_EQ(Shell().TitleShown, 0);
  EXPECT_EQ(Shell().song, first);
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(ShellTest, AFailedPickDeletesTheLoadedSongAndReloadsTheTitle) {
  PickSelectedSong();
  KeyUp(CmdBackToTitle);
  // Song 0 is still loaded while song 1 fails, which shows that the failure costs the earlier song
  // too.
  std::filesystem::remove(data_.SongPath(1));
  KeyUp(VK_DOWN);  // select song 1
  PickSelectedSong();
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(host_.Transcript()[0].caption, "Can't Find File");
  EXPECT_EQ(Shell().SongLoaded, 0);
  EXPECT_EQ(Shell().song, nullptr);
  EXPECT_EQ(Shell().TitleShown, 1);
  EXPECT_EQ(Shell().TitleLoaded, 1);
  // The reloaded title keeps the failed entry selected, so a single VK_UP leads back to song 0.
  EXPECT_EQ(Shell().title->selectedSong, 1);
  KeyUp(VK_UP);
  PickSelectedSong();  // the earlier song is read again
  EXPECT_EQ(Shell().SongLoaded, 1);
  EXPECT_EQ(Shell().CurrentSongFile, "songs\\song0.sng");
}

TEST_F(ShellTest, KeysDoNothingDuringTheIntro) {
  // Y on the title normally opens a box, so zero boxes means that the flag held the key back.
  Shell().VideoPlaying = 1;
  KeyUp('Y');
  KeyUp(VK_RETURN);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(Shell().SongLoaded, 0);
  Shell().VideoPlaying = 0;
}

TEST_F(ShellTest, ClosingDeletesTitleAndSongAndReleasesBothPools) {
  PickSelectedSong();
  // Going back keeps the song loaded, so title and song both exist when the close arrives.
  KeyUp(CmdBackToTitle);
  ASSERT_EQ(Shell().TitleLoaded, 1);
  ASSERT_EQ(Shell().SongLoaded, 1);
  Send(WM_CLOSE, 0);
  EXPECT_EQ(Shell().title, nullptr);
  EXPECT_EQ(Shell().song, nullptr);
  EXPECT_EQ(Shell().TitlePool.IsReserved(), 0);
  EXPECT_EQ(Shell().SongPool.IsReserved(), 0);
  auto posted = Posted();
  ASSERT_FALSE(posted.empty());
  // Only the last message matters here, and back() needs the check above because it is undefined
  // on an empty container.
  EXPECT_EQ(posted.back().message, WM_QUIT);
}

}  // namespace
