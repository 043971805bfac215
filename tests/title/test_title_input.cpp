// The title screen driven as the window procedure drives it: presses, releases, double
// clicks and key releases at window coordinates, with the CD device's answers scripted.
#include <gtest/gtest.h>

#include <functional>

#include "tests/title/BmpFixtures.h"
#include "tests/title/TitleFixture.h"

namespace {

using namespace titlefixture;
using platform::Framebuffer;

// Drives a title through its public input methods and then looks at three results: the pixels in
// fb, the commands and boxes the host recorded, and the file name handed out. Its members are
// public so that the free functions and lambdas of the parameterized cases can use them. Each test
// starts with three songs and a painted main screen.
class TitleScreen : public testing::Test {
 public:
  void SetUp() override {
    // Installed before a title is made, and taken out again in TearDown, because the host is a
    // member that dies with the fixture.
    platform::InstallHost(&host);
    Use(3);
  }
  void TearDown() override { platform::InstallHost(nullptr); }

  // Replaces the title but paints on the same framebuffer. A test that needs another number of
  // songs calls this again, which discards all state of the title from SetUp.
  void Use(int songs) {
    title = MakeTitle(songs);
    title->PaintTitle(fb);
  }

  // Rectangles are relative to the title's screen while input comes in window coordinates, so the
  // origin is added. The centre keeps the point well inside the area.
  static int CentreX(const RECT& r) { return OriginX + (r.left + r.right) / 2; }
  static int CentreY(const RECT& r) { return OriginY + (r.top + r.bottom) / 2; }

  void Down(const RECT& r) { title->ButtonDown(fb, CentreX(r), CentreY(r)); }
  void Double(const RECT& r) { title->DoubleClick(fb, CentreX(r), CentreY(r)); }
  // The result is 1 when the program is to be left and 0 otherwise; a chosen song comes back
  // through file.
  int Up(const RECT& r) { return title->ButtonUp(fb, file, CentreX(r), CentreY(r)); }
  int Click(const RECT& r) {
    Down(r);
    return Up(r);
  }
  // The whole double click as the window reports it.
  int DoubleClickOn(const RECT& r) {
    Click(r);
    Double(r);
    return Up(r);
  }
  int Key(int vk) { return title->KeyUp(fb, file, vk); }

  // The selected song shows highlighted, no other one does (the main screen's art shows
  // the songs in their normal look until one is drawn normal over it).
  void ExpectSelected(int song) {
    EXPECT_EQ(title->selectedSong, song);
    for (int i = 0; i < title->songCount; ++i) {
      const uint32_t shown = ShownAt(fb, SongRect(i));
      if (i == song) {
        EXPECT_EQ(shown, SongColour(i, Highlighted)) << "song " << i;
      } else {
        EXPECT_TRUE(shown == SongColour(i, Normal) || shown == MainColour) << "song " << i;
      }
    }
  }

  // Compares the exact order and then empties the log, so each call covers just the commands sent
  // since the one before it.
  void ExpectCdCommands(const std::vector<std::string>& want) {
    EXPECT_EQ(host.commands, want);
    host.commands.clear();
  }

  CdHost host;
  Framebuffer fb = FilledScreen();
  std::unique_ptr<CTitle> title;
  // Starts with text so that a later check for an empty name proves the title cleared it, not that
  // nobody touched it.
  std::string file = "left over";
};

// Sent when a song is loaded or the confirmation screen opens while the CD plays. It opens the
// device first, which the stop button does not do.
const std::vector<std::string> StopSequence = {"Open CDAudio", "Stop CDAudio", "Close CDAudio"};
// Song 0 plays track 2: the track is the song's index plus 2.
const std::vector<std::string> PlayTrack2 = {"Open CDAudio", "Set CDAudio Time Format TMSF", "Play CDAudio from 2"};

// --- Screens and origin -----------------------------------------------------------------

TEST_F(TitleScreen, MainScreenIsCentredAndEveryAreaShiftedByItsOrigin) {
  EXPECT_EQ(title->originX, OriginX);
  EXPECT_EQ(title->originY, OriginY);
  EXPECT_EQ(ShownScreen(fb), MainColour);
  ExpectSelected(0);
  // Just left of the screen the background is untouched, so the picture was drawn at the origin
  // and not further left.
  EXPECT_EQ(fb.At(OriginX - 1, OriginY), FillColour);
  // Button 3's area without the origin is another place of the window.
  title->ButtonDown(fb, ButtonRect(3).left + 1, ButtonRect(3).top + 1);
  EXPECT_EQ(title->pressedControl, CTitle::NoControl);
  Down(ButtonRect(3));
  EXPECT_EQ(title->pressedControl, 3);
  EXPECT_EQ(ShownAt(fb, ButtonRect(3)), ButtonColour(3, Pressed));
}

TEST_F(TitleScreen, PaintTitleBringsBackTheMainScreenFromEitherOther) {
  for (auto show : {&CTitle::ShowAlternateScreen, &CTitle::ShowConfirmScreen}) {
    (title.get()->*show)(fb);
    EXPECT_NE(ShownScreen(fb), MainColour);
    title->PaintTitle(fb);
    EXPECT_EQ(ShownScreen(fb), MainColour);
    EXPECT_EQ(title->alternateShown, 0);
    EXPECT_EQ(title->confirmShown, 0);
  }
}

// A click toggles the screen on its release. In a double click the first release shows the
// alternate screen and the double click itself goes back; it leaves no control pressed, so the
// final release has nothing to toggle.
TEST_F(TitleScreen, ButtonFiveSwitchesScreensAndItsDoubleClickEndsWhereItStarted) {
  Click(ButtonRect(5));
  EXPECT_EQ(ShownScreen(fb), AlternateColour);
  EXPECT_EQ(ShownAt(fb, SongRect(0)), SongColour(0, Highlighted));
  EXPECT_EQ(title->alternateShown, 1);
  Click(ButtonRect(5));
  EXPECT_EQ(ShownScreen(fb), MainColour);

  Click(ButtonRect(5));
  Double(ButtonRect(5));
  EXPECT_EQ(ShownScreen(fb), MainColour) << "the double click itself switches back";
  EXPECT_EQ(title->pressedControl, CTitle::NoControl);
  Up(ButtonRect(5));
  EXPECT_EQ(ShownScreen(fb), MainColour);
  EXPECT_EQ(title->alternateShown, 0);
}

// --- Selection -----------------------------------------------------------------------------

struct StepCase {
  const char* name;
  int songs;
  int start;
  std::function<void(TitleScreen&)> act;
  int selected;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

// The parameter comes from WithParamInterface because TitleScreen is already a testing::Test;
// TestWithParam would bring in a second one.
class SelectionStep : public TitleScreen, public testing::WithParamInterface<StepCase> {};

void Keys(TitleScreen& t, std::initializer_list<int> keys) {
  for (int k : keys) t.Key(k);
}

TEST_P(SelectionStep, MovesAndRedrawsTheHighlight) {
  const StepCase& c = GetParam();
  Use(c.songs);
  title->RestoreSelection(c.start);
  // RestoreSelection gets no framebuffer and cannot draw, so the screen is painted again to show
  // the starting highlight.
  title->PaintTitle(fb);
  c.act(*this);
  ExpectSelected(c.selected);
  // Holds for keys that do nothing as well: handling a key release clears the name.
  EXPECT_TRUE(file.empty());
}

// Five songs keep the step counts apart. Three steps back from 0 go 4, 3, 2, and three forward go
// 1, 2, 3; with three songs, three steps would end at the start and look like none. The double
// click gives three because its first click makes one step and its second half makes two.
const StepCase stepCases[] = {
    {"PreviousWrapsToTheLast", 3, 0, [](TitleScreen& t) { t.Click(ButtonRect(2)); }, 2},
    {"NextWrapsToTheFirst", 3, 2, [](TitleScreen& t) { t.Click(ButtonRect(3)); }, 0},
    {"PreviousKeys", 5, 4,
     [](TitleScreen& t) {
       Keys(t, {platform::VK_LEFT, platform::VK_UP, platform::VK_NUMPAD4, platform::VK_NUMPAD8});
     },
     0},
    {"NextKeys", 5, 0,
     [](TitleScreen& t) {
       Keys(t, {platform::VK_RIGHT, platform::VK_DOWN, platform::VK_NUMPAD2, platform::VK_NUMPAD6});
     },
     4},
    {"DoubleClickOnPreviousMovesThree", 5, 0, [](TitleScreen& t) { t.DoubleClickOn(ButtonRect(2)); }, 2},
    {"DoubleClickOnNextMovesThree", 5, 0, [](TitleScreen& t) { t.DoubleClickOn(ButtonRect(3)); }, 3},
    {"OtherKeysDoNothing", 3, 1, [](TitleScreen& t) { Keys(t, {'A', platform::VK_SPACE, 'Y'}); }, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectionStep, testing::ValuesIn(stepCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TitleScreen, StepButtonsAreDrawnReleasedAfterTheirRelease) {
  for (int button : {2, 3}) {
    Down(ButtonRect(button));
    EXPECT_EQ(ShownAt(fb, ButtonRect(button)), ButtonColour(button, Pressed));
    Up(ButtonRect(button));
    EXPECT_EQ(ShownAt(fb, ButtonRect(button)), ButtonColour(button, Released));
  }
}

// Selecting happens on the press, unlike the step and load buttons, which act on the release. The
// release must then return 0 and hand over no name.
TEST_F(TitleScreen, PressingASongSelectsItAtOnceAndItsReleaseLoadsNothing) {
  Down(SongRect(2));
  ExpectSelected(2);
  EXPECT_EQ(Up(SongRect(2)), 0);
  EXPECT_TRUE(file.empty());
}

TEST_F(TitleScreen, DoubleClickingASongLoadsItOnTheRelease) {
  Click(SongRect(1));
  Double(SongRect(1));
  // DoubleClick has no file parameter, so it can only mark the load control as pressed. The
  // release that follows then takes the same way as the load button.
  EXPECT_EQ(title->pressedControl, CTitle::LoadSongButton);
  EXPECT_EQ(ShownScreen(fb), MainColour);
  EXPECT_EQ(Up(SongRect(1)), 0);
  EXPECT_EQ(file, SongFile(1));
  EXPECT_EQ(ShownScreen(fb), LoadingColour);
}

TEST_F(TitleScreen, LoadButtonAndEnterHandTheSelectedSongOver) {
  Key(platform::VK_RIGHT);
  EXPECT_EQ(Click(ButtonRect(4)), 0);
  EXPECT_EQ(file, SongFile(1));
  EXPECT_EQ(ShownScreen(fb), LoadingColour);
  // The first load left the loading picture on the screen; painting brings the main screen back
  // for the second one.
  title->PaintTitle(fb);
  EXPECT_EQ(Key(platform::VK_RETURN), 0);
  EXPECT_EQ(file, SongFile(1));
  // Loading with no CD playing must not touch the device.
  ExpectCdCommands({});
}

TEST_F(TitleScreen, KeptSelectionOutsideTheListBecomesTheFirstSong) {
  // With three songs, index 3 is the first one outside the list. The first pair is spelled out to
  // give the list its element type.
  for (const auto& [kept, want] : {std::pair{2, 2}, {3, 0}, {-1, 0}, {25, 0}}) {
    title->RestoreSelection(kept);
    EXPECT_EQ(title->selectedSong, want) << kept;
  }
}

// With no songs there is nothing to wrap to, so the selection stays 0. A load leaves the main
// screen up and the button released again, rather than showing the loading picture.
TEST_F(TitleScreen, WithoutSongsStepsAndLoadDoNothing) {
  Use(0);
  Click(ButtonRect(2));
  Click(ButtonRect(3));
  Key(platform::VK_LEFT);
  EXPECT_EQ(title->selectedSong, 0);
  EXPECT_EQ(Click(ButtonRect(4)), 0);
  EXPECT_EQ(Key(platform::VK_RETURN), 0);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(ShownScreen(fb), MainColour);
  EXPECT_EQ(ShownAt(fb, ButtonRect(4)), ButtonColour(4, Released));
}

// --- CD audio ----------------------------------------------------------------------------------

struct PlayCase {
  const char* name;
  int selected;
  std::map<std::string, uint32_t> answers;
  std::vector<std::string> sent;
  std::string box;  // empty: none
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

class CdPlay : public TitleScreen, public testing::WithParamInterface<PlayCase> {};

// The play button stays drawn pressed for as long as the CD plays, so its look after the click
// tells success from failure just as cdPlaying does.
TEST_P(CdPlay, SendsTheCommandsAndReportsTheFirstFailure) {
  const PlayCase& c = GetParam();
  for (const auto& [command, code] : c.answers) host.Answer(command, code);
  title->RestoreSelection(c.selected);
  Click(ButtonRect(1));
  ExpectCdCommands(c.sent);
  const bool plays = c.box.empty();
  EXPECT_EQ(title->cdPlaying, plays ? 1 : 0);
  EXPECT_EQ(ShownAt(fb, ButtonRect(1)), ButtonColour(1, plays ? Pressed : Released));
  if (plays) {
    EXPECT_TRUE(host.boxes.empty());
  } else {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, c.box);
    EXPECT_EQ(host.boxes[0].second, "Trouble playing audio.");
  }
}

// Each refusal ends the sequence at that command: without a CD only the open is sent, and a
// refused time format means no play command. A device that is already open is not a failure, and
// the sequence goes on to the track.
const PlayCase playCases[] = {
    {"FirstSongIsTrackTwo", 0, {}, PlayTrack2, ""},
    {"ThirdSongIsTrackFour", 2, {}, {"Open CDAudio", "Set CDAudio Time Format TMSF", "Play CDAudio from 4"}, ""},
    {"AlreadyOpenCountsAsSuccess", 0, {{"Open CDAudio", platform::MciDeviceOpen}}, PlayTrack2, ""},
    {"NoCdInPlayer", 0, {{"Open CDAudio", platform::MciNoDevice}}, {"Open CDAudio"}, "No CD in player?"},
    {"TimeFormatRefused",
     0,
     {{"Set CDAudio Time Format TMSF", 282}},
     {"Open CDAudio", "Set CDAudio Time Format TMSF"},
     "Can't set TMSF Time Format."},
    {"TrackRefused", 0, {{"Play CDAudio from 2", 282}}, PlayTrack2, "Can't play the requested track."},
};

INSTANTIATE_TEST_SUITE_P(Cases, CdPlay, testing::ValuesIn(playCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The button acts only while cdPlaying is set. The first click comes before any play and sends
// nothing; the later one sends stop and close without opening the device again. The play button,
// drawn pressed until then, must be redrawn released.
TEST_F(TitleScreen, CdStopButtonStopsAndClosesOnlyWhatPlays) {
  Click(ButtonRect(0));
  ExpectCdCommands({});
  Click(ButtonRect(1));
  ExpectCdCommands(PlayTrack2);
  Click(ButtonRect(0));
  ExpectCdCommands({"Stop CDAudio", "Close CDAudio"});
  EXPECT_EQ(title->cdPlaying, 0);
  EXPECT_EQ(ShownAt(fb, ButtonRect(1)), ButtonColour(1, Released));
  EXPECT_EQ(ShownAt(fb, ButtonRect(0)), ButtonColour(0, Released));
  EXPECT_TRUE(host.boxes.empty());
}

// Here a failure counts: the device's reply is shown, the CD still counts as playing, and a
// refused stop means that close is not sent. A reply of 100 characters is shown cut to its first
// 79.
TEST_F(TitleScreen, CdStopFailureShowsTheDeviceReplyAndKeepsPlaying) {
  const std::string longReply(100, 'r');
  const struct {
    const char* failing;
    std::string reply;
    std::vector<std::string> sent;
    std::string box;
  } cases[] = {
      {"Stop CDAudio", "The device is not ready.", {"Stop CDAudio"}, "The device is not ready."},
      {"Close CDAudio", "", {"Stop CDAudio", "Close CDAudio"}, ""},
      {"Stop CDAudio", longReply, {"Stop CDAudio"}, std::string(79, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // Set directly rather than through the play button, which keeps play commands out of the log
    // and puts each case in the same state.
    title->cdPlaying = 1;
    host.boxes.clear();
    // Answers stay scripted until replaced, so both are reset before the failing one is set.
    // Otherwise the stop refused in the first case would keep the second from ever reaching close.
    host.Answer("Stop CDAudio", 0);
    host.Answer("Close CDAudio", 0);
    host.Answer(c.failing, 289, c.reply);
    Click(ButtonRect(0));
    ExpectCdCommands(c.sent);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, c.box);
    EXPECT_EQ(host.boxes[0].second, "Trouble playing audio.");
    EXPECT_EQ(title->cdPlaying, 1);
  }
}

// In contrast to the stop button, this way goes through all three commands whatever the device
// answers, and clears cdPlaying even though the stop is refused.
TEST_F(TitleScreen, LoadingASongStopsThePlayingCdFirst) {
  Click(ButtonRect(1));
  ExpectCdCommands(PlayTrack2);
  host.Answer("Stop CDAudio", 289, "ignored");
  Click(ButtonRect(4));
  ExpectCdCommands(StopSequence);
  EXPECT_EQ(title->cdPlaying, 0);
  EXPECT_EQ(file, SongFile(0));
  EXPECT_TRUE(host.boxes.empty()) << "the stop sequence ignores its results";
}

// The alternate screen has to draw the play button from cdPlaying, because its own picture covers
// what was drawn before.
TEST_F(TitleScreen, AlternateScreenKeepsThePlayButtonPressedWhileTheCdPlays) {
  Click(ButtonRect(1));
  Click(ButtonRect(5));
  EXPECT_EQ(ShownScreen(fb), AlternateColour);
  EXPECT_EQ(ShownAt(fb, ButtonRect(1)), ButtonColour(1, Pressed));
  EXPECT_EQ(ShownAt(fb, ButtonRect(5)), ButtonColour(5, Released));
}

// --- Confirmation screen --------------------------------------------------------------------------

TEST_F(TitleScreen, EscStopsTheCdShowsConfirmationAndEscThereLeaves) {
  Click(ButtonRect(1));
  ExpectCdCommands(PlayTrack2);
  EXPECT_EQ(Key(platform::VK_ESCAPE), 0);
  ExpectCdCommands(StopSequence);
  EXPECT_EQ(title->cdPlaying, 0);
  EXPECT_EQ(ShownScreen(fb), ConfirmColour);
  EXPECT_EQ(title->confirmShown, 1);
  // A full copy of the framebuffer, so any pixel changed by the two keys shows up.
  const Framebuffer before = fb;
  EXPECT_EQ(Key(platform::VK_LEFT), 0);
  EXPECT_EQ(Key(platform::VK_RETURN), 0);
  EXPECT_EQ(fb.pixels, before.pixels) << "other keys do nothing there";
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(Key(platform::VK_ESCAPE), 1);
}

// Coming back does not start the CD again: cdPlaying was cleared when the confirmation screen
// opened, so the stop button finds nothing to stop.
TEST_F(TitleScreen, ControlOneReturnsAndALaterCdStopSendsNothing) {
  Click(ButtonRect(1));
  ExpectCdCommands(PlayTrack2);
  Click(ButtonRect(6));
  ExpectCdCommands(StopSequence);
  EXPECT_EQ(ShownScreen(fb), ConfirmColour);
  Down(ControlRect(1));
  EXPECT_EQ(ShownAt(fb, ControlRect(1)), ControlColour(1, Pressed));
  EXPECT_EQ(Up(ControlRect(1)), 0);
  EXPECT_EQ(ShownScreen(fb), MainColour);
  EXPECT_EQ(title->confirmShown, 0);
  Click(ButtonRect(0));
  ExpectCdCommands({});
}

TEST_F(TitleScreen, ConfirmationScreenButtonStopsTheCd) {
  Click(ButtonRect(1));
  ExpectCdCommands(PlayTrack2);
  Click(ButtonRect(6));
  ExpectCdCommands(StopSequence);
  EXPECT_EQ(title->cdPlaying, 0);
  EXPECT_EQ(title->confirmShown, 1);
}

// A click at button 3's place would move the selection to song 1 on the main screen. Here it must
// leave both the selection and the confirmation screen alone.
TEST_F(TitleScreen, ControlZeroLeavesAndAReleaseOffTheControlsStays) {
  Key(platform::VK_ESCAPE);
  EXPECT_EQ(Click(ButtonRect(3)), 0) << "main-screen buttons are not there";
  EXPECT_EQ(title->confirmShown, 1);
  EXPECT_EQ(title->selectedSong, 0);
  Down(ControlRect(0));
  EXPECT_EQ(ShownAt(fb, ControlRect(0)), ControlColour(0, Pressed));
  EXPECT_EQ(Up(ControlRect(0)), 1);
  EXPECT_EQ(ShownAt(fb, ControlRect(0)), ControlColour(0, Released));
  EXPECT_EQ(title->pressedControl, CTitle::NoControl);
}

// On this screen the second press of a fast double click must count as an ordinary press, or the
// release after it would find no control to act on.
TEST_F(TitleScreen, DoubleClickOnTheConfirmationScreenPressesLikeAPress) {
  Key(platform::VK_ESCAPE);
  Double(ControlRect(0));
  EXPECT_EQ(title->pressedControl, CTitle::QuitControl);
  EXPECT_EQ(Up(ControlRect(0)), 1);
}

// The stop button's area is laid over the play button's, so the point lies in both and the play
// button must win. This fixes the order of the hit test, which matters as soon as areas in a title
// file overlap.
TEST_F(TitleScreen, OverlappingButtonsHitInTheirOrder) {
  title->buttonRects[0] = title->buttonRects[1];
  Down(ButtonRect(1));
  EXPECT_EQ(title->pressedControl, CTitle::CdPlayButton);
}

}  // namespace
