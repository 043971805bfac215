// The song screen's hit tests: the codes its clicks return, the pictures they draw and
// what they ask of the song.
#include <gtest/gtest.h>

#include "song/SongAction.h"
#include "tests/song/test_song_ui_fixture.h"

namespace songui_test {
namespace {

// Drives the song screen with presses, releases and double clicks on known grid cells and checks
// the returned key or command code, the picture left under a cell and the calls counted by the
// fake song. Pads, Play and Record answer on the press, while Stop, Menu, Swap, Back and commands
// such as saving the mix wait for the release, so tests usually pair the two. Between press and
// release, ui.pressedButton and ui.padDown carry the state. The screen is blanked before the
// clicks, so a colour found afterwards was drawn by a click.
constexpr uint16_t Nothing = 26;
constexpr uint16_t Enter = 13;
constexpr uint16_t Esc = 27;

// The values index the ui's button rectangles and pictures and double as grid columns, so their
// order must match the ui's. In pressedButton the menu buttons follow these six.
enum Button { StopB = 0, PlayB, RecordB, MenuB, SwapB, BackB };

class SongScreenClicks : public SongScreenTest {
 protected:
  // The FillScreen after ShowMain wipes what it drew; otherwise a picture from ShowMain could pass
  // for one drawn by a click.
  void SetUp() override {
    SongScreenTest::SetUp();
    FillAllPictures();
    ui.ShowMain(screen);
    FillScreen();
  }
  uint16_t PressButton(int b) { return Press(b, ButtonRow); }
  uint16_t ReleaseButton(int b) { return Release(b, ButtonRow); }
  uint16_t PressMenuButton(int k) { return Press(k, MenuRow); }
  uint16_t ReleaseMenuButton(int k) { return Release(k, MenuRow); }
  uint16_t DoubleClickButton(int b) { return ui.DoubleClick(screen, CellX(b), CellY(ButtonRow), song); }
  // Goes straight through ShowMenu, with no click on the Menu button, so pressedButton is not
  // involved. The screen is blanked for the same reason as in SetUp.
  void OpenMenu() {
    ui.ShowMenu(screen);
    FillScreen();
  }
  bool ShowsPressed(int b) const { return ShownButton(b) == ColourOf(ButtonDownKind, b); }
  bool ShowsReleased(int b) const { return ShownButton(b) == ColourOf(ButtonUpKind, b); }
};

// --- Pads ---------------------------------------------------------------------------------

TEST_F(SongScreenClicks, APadAnswersInsideItsLeftAndTopEdgesOnly) {
  struct Case {
    int dx, dy;
    uint16_t code;
  };
  // Offsets from pad 0's corner, which lies at the origin. The cell is 10 pixels wide and high, so
  // 0 and 9 hit while 10 and -1 miss: the left and top edges belong to the pad, the right and
  // bottom ones do not.
  const Case cases[] = {{5, 5, 73}, {0, 0, 73}, {9, 9, 73}, {10, 5, Nothing}, {5, 10, Nothing}, {-1, 5, Nothing}};
  for (const Case& c : cases) {
    EXPECT_EQ(ui.ButtonDown(screen, OriginX + c.dx, OriginY + c.dy, song), c.code) << c.dx << ", " << c.dy;
    // After a miss no pad is held, so the release returns Nothing as well.
    EXPECT_EQ(ui.ButtonUp(screen, OriginX + c.dx, OriginY + c.dy, song), c.code) << c.dx << ", " << c.dy;
  }
}

TEST_F(SongScreenClicks, EveryPadSendsItsKeyOnPressAndRelease) {
  const uint16_t padKeys[] = {73, 79, 76, 190, 188, 77, 74, 85, 69, 82, 70, 86, 67, 88, 83, 87};
  for (int pad = 0; pad < 16; ++pad) {
    EXPECT_EQ(Press(pad, PadRow), padKeys[pad]) << "pad " << pad;
    EXPECT_EQ(ui.padDown, pad);
    EXPECT_EQ(ui.ButtonUp(screen, 0, 0, song), padKeys[pad]) << "pad " << pad;  // wherever the release is
    EXPECT_EQ(ui.padDown, CSongUI::NoPad);
    // The first release cleared padDown, so a second one has no key left to send.
    EXPECT_EQ(ui.ButtonUp(screen, 0, 0, song), Nothing);
  }
  EXPECT_EQ(Press(0, ControlRow), 109);  // the break light is the break pad
  EXPECT_EQ(ui.padDown, CSongUI::BreakPad);
  EXPECT_EQ(Release(0, ControlRow), 109);
  EXPECT_EQ(Press(6, ControlRow), 106);  // the effect light is the effect pad
  EXPECT_EQ(ui.padDown, CSongUI::EffectPad);
  EXPECT_EQ(Release(6, ControlRow), 106);
  // Control image 3 has a picture on the screen but no pad behind it.
  EXPECT_EQ(Press(3, ControlRow), Nothing);
}

TEST_F(SongScreenClicks, TheBreakAndEffectPadsComeBeforeThePads) {
  ui.controlImages[6] = MakePicture(Control, 6, Pitch * 2, PadRow);  // over pad 2
  ui.controlImages[0] = MakePicture(Control, 0, Pitch * 2, PadRow);
  // Three pictures now share this cell. Break wins with 109; once its picture is gone, effect wins
  // with 106, and pad 2's own 76 is not reached either time.
  EXPECT_EQ(Press(2, PadRow), 109);
  ui.controlImages[0].reset();
  EXPECT_EQ(Press(2, PadRow), 106);
}

// --- Main buttons ----------------------------------------------------------------------------

TEST_F(SongScreenClicks, StopCountsOnlyWhilePlaying) {
  // On a stopped song Stop is neither drawn nor remembered, so its release has nothing to finish.
  EXPECT_EQ(PressButton(StopB), Nothing);
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
  EXPECT_EQ(ShownButton(StopB), Blank);
  EXPECT_EQ(ReleaseButton(StopB), Nothing);

  song.playing = true;
  EXPECT_EQ(PressButton(StopB), Nothing);
  EXPECT_TRUE(ShowsPressed(StopB));
  EXPECT_EQ(ReleaseButton(StopB), Esc);
  // Stopping also redraws Play and Record as released, though neither was clicked here.
  for (int b : {StopB, PlayB, RecordB}) EXPECT_TRUE(ShowsReleased(b)) << "button " << b;
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
}

TEST_F(SongScreenClicks, StopWhilePlayingGoesOnTestingThePadsUnderIt) {
  song.playing = true;
  ui.buttonRects[StopB] = CellRect(4, PadRow);
  // Stop's rectangle now covers pad 4. The press marks Stop and still returns the pad's 188, but
  // on the release Stop takes precedence and sends Esc.
  EXPECT_EQ(Press(4, PadRow), 188);
  EXPECT_EQ(ui.pressedButton, StopB);
  EXPECT_EQ(Release(4, PadRow), Esc);
}

TEST_F(SongScreenClicks, PlayStartsOnlyAStoppedSong) {
  EXPECT_EQ(PressButton(PlayB), Enter);
  EXPECT_TRUE(ShowsPressed(PlayB));
  EXPECT_EQ(ReleaseButton(PlayB), Nothing);
  EXPECT_EQ(ui.pressedButton, PlayB);  // kept for a double click

  // Wipes the pressed Play picture, so that Blank below shows that a press during playback draws
  // nothing.
  FillScreen();
  song.playing = true;
  EXPECT_EQ(PressButton(PlayB), Nothing);
  EXPECT_EQ(ShownButton(PlayB), Blank);
  EXPECT_EQ(ui.pressedButton, PlayB);
}

TEST_F(SongScreenClicks, RecordArmsAndStartsOnlyAStoppedSong) {
  song.playing = true;
  EXPECT_EQ(PressButton(RecordB), Nothing);
  EXPECT_FALSE(song.recordArmed);
  EXPECT_EQ(ShownButton(RecordB), Blank);
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
  EXPECT_EQ(ReleaseButton(RecordB), Nothing);

  song.playing = false;
  EXPECT_EQ(PressButton(RecordB), Enter);
  EXPECT_TRUE(song.recordArmed);
  EXPECT_TRUE(ShowsPressed(RecordB));
  EXPECT_EQ(ui.pressedButton, RecordB);
  EXPECT_EQ(ReleaseButton(RecordB), Nothing);
  // Unlike Play, Record is forgotten on release.
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
}

TEST_F(SongScreenClicks, ADoubleClickOnPlayClearsTheMixSilently) {
  // The song is replaced in each round, which sets its counters back to 0, but ui lives through
  // both. A double click on Play must clear the mix even while playing, when the press itself
  // returns Nothing.
  for (bool playing : {false, true}) {
    song = FakeSong{};
    song.playing = playing;
    EXPECT_EQ(PressButton(PlayB), playing ? Nothing : Enter);
    EXPECT_EQ(ReleaseButton(PlayB), Nothing);
    EXPECT_EQ(DoubleClickButton(PlayB), Nothing);
    EXPECT_EQ(song.clearSilentlyCalls, 1) << (playing ? "playing" : "stopped");
    EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
    EXPECT_EQ(ReleaseButton(PlayB), Nothing);
    EXPECT_EQ(song.clearAskCalls, 0);
  }
}

TEST_F(SongScreenClicks, ADoubleClickElsewhereClearsNothing) {
  PressButton(SwapB);
  ReleaseButton(SwapB);
  EXPECT_EQ(DoubleClickButton(SwapB), Nothing);
  EXPECT_EQ(Press(1, PadRow), 79);
  EXPECT_EQ(ui.DoubleClick(screen, CellX(1), CellY(PadRow), song), Nothing);
  EXPECT_EQ(song.clearSilentlyCalls, 0);
}

TEST_F(SongScreenClicks, MenuOpensOnlyFromAStoppedSong) {
  song.playing = true;
  EXPECT_EQ(PressButton(MenuB), Nothing);
  EXPECT_EQ(ReleaseButton(MenuB), Nothing);
  EXPECT_EQ(ui.menuShown, 0);

  song.playing = false;
  EXPECT_EQ(PressButton(MenuB), Nothing);
  EXPECT_TRUE(ShowsPressed(MenuB));
  EXPECT_EQ(ReleaseButton(MenuB), Nothing);
  EXPECT_EQ(ui.menuShown, 1);
  // Pad 0 and the background share the origin, so this pixel shows the menu background's colour.
  EXPECT_EQ(ShownPad(0), ColourOf(MenuKind, 0));
}

TEST_F(SongScreenClicks, SwapTogglesTheBackgroundsAndRestoresThePlayingButtons) {
  EXPECT_EQ(PressButton(SwapB), Nothing);
  EXPECT_EQ(ReleaseButton(SwapB), Nothing);
  EXPECT_EQ(ui.altShown, 1);
  // With the song stopped, no pressed picture is put back, and Play's cell shows the bare
  // background.
  EXPECT_EQ(ShownButton(PlayB), ColourOf(AlternateKind, 0));

  song.playing = true;
  song.recordArmed = true;
  PressButton(SwapB);
  EXPECT_EQ(ReleaseButton(SwapB), Nothing);
  EXPECT_EQ(ui.altShown, 0);
  EXPECT_TRUE(ShowsPressed(PlayB));
  EXPECT_TRUE(ShowsPressed(RecordB));

  song.recordArmed = false;
  PressButton(SwapB);
  ReleaseButton(SwapB);
  EXPECT_TRUE(ShowsPressed(PlayB));
  // Play is drawn pressed again because the song is playing, while Record stays bare because it is
  // no longer armed.
  EXPECT_EQ(ShownButton(RecordB), ColourOf(AlternateKind, 0));
}

TEST_F(SongScreenClicks, BackStopsAPlayingSongAndLeavesAStoppedOne) {
  EXPECT_EQ(PressButton(BackB), Nothing);
  EXPECT_TRUE(ShowsPressed(BackB));
  EXPECT_EQ(ReleaseButton(BackB), CmdBackToTitle);

  song.playing = true;
  EXPECT_EQ(PressButton(BackB), Nothing);
  // During playback Back acts like Stop: it sends Esc in place of CmdBackToTitle and redraws the
  // buttons as released.
  EXPECT_EQ(ReleaseButton(BackB), Esc);
  for (int b : {PlayB, RecordB, BackB}) EXPECT_TRUE(ShowsReleased(b)) << "button " << b;
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
}

// --- Menu screen -------------------------------------------------------------------------------

TEST_F(SongScreenClicks, MenuButtonsSendTheirCommands) {
  struct Case {
    int k;
    uint16_t code;
  };
  // Without a mix, buttons 2 and 3 would show the empty track message and return Nothing.
  song.hasMix = true;
  // Button 0 returns no code because it calls ClearMixAsk on the song, which is counted after the
  // loop.
  const Case cases[] = {{1, CmdOpenMix}, {2, CmdSaveMix}, {3, CmdSaveMixAs}, {5, CmdTempo}, {6, CmdEffects}, {0, Nothing}};
  for (const Case& c : cases) {
    OpenMenu();
    EXPECT_EQ(PressMenuButton(c.k), Nothing) << "menu button " << c.k;
    EXPECT_EQ(ShownMenuButton(c.k), ColourOf(MenuDown, c.k));
    // Menu buttons are numbered after the six main ones, so menu button 3 is stored as 9.
    EXPECT_EQ(ui.pressedButton, 6 + c.k);
    EXPECT_EQ(ReleaseMenuButton(c.k), c.code) << "menu button " << c.k;
    EXPECT_EQ(ShownMenuButton(c.k), ColourOf(MenuUp, c.k));
    EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
    EXPECT_EQ(ui.menuShown, 1);
  }
  EXPECT_EQ(song.clearAskCalls, 1);
  EXPECT_TRUE(host.Transcript().empty());
}

TEST_F(SongScreenClicks, SavingWithoutAMixSaysTheTrackIsEmpty) {
  for (int k : {2, 3}) {
    OpenMenu();
    PressMenuButton(k);
    EXPECT_EQ(ReleaseMenuButton(k), Nothing) << "menu button " << k;
    EXPECT_EQ(ShownMenuButton(k), ColourOf(MenuUp, k));
  }
  ASSERT_EQ(host.Transcript().size(), 2u);
  for (const platform::TranscriptEntry& box : host.Transcript()) {
    EXPECT_EQ(box.text, "Your mix track is empty!");
    EXPECT_EQ(box.caption, "Dubrel");
    EXPECT_EQ(box.buttons, "OK");
  }
}

TEST_F(SongScreenClicks, TheDemoButtonStartsOnlyALoadedDemoMix) {
  OpenMenu();
  song.hasDemoMix = false;
  // The demo button acts on the press. When the load fails, it is drawn released at once and
  // forgotten, so the menu stays open and the later release does nothing.
  EXPECT_EQ(PressMenuButton(4), Nothing);
  EXPECT_EQ(song.loadDemoCalls, 1);
  EXPECT_EQ(ShownMenuButton(4), ColourOf(MenuUp, 4));
  EXPECT_EQ(ui.pressedButton, CSongUI::NoButton);
  EXPECT_EQ(ui.menuShown, 1);
  EXPECT_EQ(ReleaseMenuButton(4), Nothing);

  song.hasDemoMix = true;
  EXPECT_EQ(PressMenuButton(4), Enter);
  EXPECT_EQ(ui.menuShown, 0);
  EXPECT_TRUE(ShowsPressed(PlayB));
  // Pad 0's off picture here means the main screen was drawn again over the menu.
  EXPECT_EQ(ShownPad(0), ColourOf(PadOff, 0));
}

TEST_F(SongScreenClicks, CloseMenuReturnsToTheMainScreen) {
  OpenMenu();
  PressMenuButton(7);
  EXPECT_EQ(ReleaseMenuButton(7), Nothing);
  EXPECT_EQ(ui.menuShown, 0);
  EXPECT_EQ(ShownPad(0), ColourOf(PadOff, 0));
}

TEST_F(SongScreenClicks, MainButtonsOnTheMenuScreen) {
  OpenMenu();
  EXPECT_EQ(PressButton(PlayB), Enter);
  EXPECT_EQ(ui.menuShown, 0);
  EXPECT_TRUE(ShowsPressed(PlayB));
  EXPECT_FALSE(song.recordArmed);

  OpenMenu();
  EXPECT_EQ(PressButton(RecordB), Enter);
  EXPECT_TRUE(song.recordArmed);
  // Recording from the menu shows Play pressed together with Record.
  EXPECT_TRUE(ShowsPressed(PlayB));
  EXPECT_TRUE(ShowsPressed(RecordB));

  struct Case {
    int b;
    int altShown, menuShown;
  };
  // Each row holds the button, then altShown and menuShown after its release. All three leave the
  // menu: Back returns Nothing here, not CmdBackToTitle, and Swap also turns on the alternate
  // background. With Swap last, its altShown of 1 cannot carry over into the rows that expect 0.
  const Case cases[] = {{MenuB, 0, 0}, {BackB, 0, 0}, {SwapB, 1, 0}};
  for (const Case& c : cases) {
    OpenMenu();
    EXPECT_EQ(PressButton(c.b), Nothing);
    EXPECT_TRUE(ShowsPressed(c.b));
    EXPECT_EQ(ReleaseButton(c.b), Nothing) << "button " << c.b;
    EXPECT_EQ(ui.altShown, c.altShown) << "button " << c.b;
    EXPECT_EQ(ui.menuShown, c.menuShown) << "button " << c.b;
  }
}

TEST_F(SongScreenClicks, StopMeansNothingOnTheMenuScreen) {
  song.playing = true;
  OpenMenu();
  // On the main screen a playing song's Stop would take a press here. With the menu open it is
  // passed over, so menu button 2 gets both the press and the release.
  ui.buttonRects[StopB] = CellRect(2, MenuRow);  // over menu button 2
  song.hasMix = true;
  EXPECT_EQ(PressMenuButton(2), Nothing);
  EXPECT_EQ(ShownButton(StopB), Blank);
  EXPECT_EQ(ReleaseMenuButton(2), CmdSaveMix);
}

}  // namespace
}  // namespace songui_test
