// The song screen's screens, lights and level meter, checked on the framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tests/song/test_song_ui_fixture.h"

namespace songui_test {
namespace {

using Indicators = std::array<int16_t, 20>;

// Pad indicators, then effect, bank, break and latch.
Indicators MakeIndicators(std::initializer_list<std::pair<int, int16_t>> pads, int16_t effect = 0,
                          int16_t bank = 0, int16_t breakOn = 0, int16_t latch = 0) {
  // Turns a short list of pad and value pairs into the 20 values TakeIndicators expects: pads at 0
  // to 15, the four controls at 16 to 19. A pad named twice keeps its last value. The pad index is
  // not checked, and one from 16 to 19 would be overwritten by the control values below.
  Indicators values;
  // IndicatorsBecomeLights shows that 4 turns into light 3, so a pad the caller leaves out stays
  // dark and counts as unchanged.
  values.fill(4);  // silent
  for (auto [pad, value] : pads) values[pad] = value;
  values[16] = effect;
  values[17] = bank;
  values[18] = breakOn;
  values[19] = latch;
  return values;
}

class SongScreenViews : public SongScreenTest {
 protected:
  void SetUp() override {
    SongScreenTest::SetUp();
    FillAllPictures();
  }
};

// The main screen shown, then the window blanked: what a test sees is what it drew.
class SongScreenLights : public SongScreenViews {
 protected:
  void SetUp() override {
    SongScreenViews::SetUp();
    // ShowMain has to come before the blanking. It sets the origin and the starting lights, which
    // stay in ui, while FillScreen removes the pixels it drew. In the other order the checks for
    // Blank would find the background.
    ui.ShowMain(screen);
    FillScreen();
  }
  // TakeIndicators moves the current lights to the previous ones before storing the new, and
  // DrawChangedLights compares the two. A call therefore draws the difference from the call before
  // it, and a test with several calls depends on their order.
  void Show(const Indicators& values) {
    ui.TakeIndicators(values);
    ui.DrawChangedLights(screen);
  }
};

// A pad, a control and a meter place all show the main background's colour, so whatever else was
// drawn there lies underneath it.
TEST_F(SongScreenViews, DrawEverythingCentresTheMainBackgroundAndLeavesItOnTop) {
  ui.DrawEverything(screen);
  EXPECT_EQ(ui.originX, OriginX);
  EXPECT_EQ(ui.originY, OriginY);
  const uint32_t main = ColourOf(MainBackgroundKind, 0);
  EXPECT_EQ(ShownPad(0), main);
  EXPECT_EQ(ShownControl(9), main);
  EXPECT_EQ(ShownMeter(19), main);
  // One pixel left of the origin is just outside the centred background, so Blank here shows that
  // nothing drawn sticks out on this row.
  EXPECT_EQ(screen.At(OriginX - 1, OriginY), Blank);
}

TEST_F(SongScreenViews, DrawEverythingSkipsMissingPictures) {
  // Unlike ui, which SetUp filled, this object has no pictures. Its origin stays at 0 because
  // there is no picture size to centre by, and the count below demands that every pixel of the
  // window is untouched.
  CSongUI bare;
  bare.DrawEverything(screen);
  bare.ShowMain(screen);
  bare.ShowAlternate(screen);
  bare.ShowMenu(screen);
  EXPECT_EQ(bare.originX, 0);
  EXPECT_EQ(std::count(screen.pixels.begin(), screen.pixels.end(), Blank), ScreenWidth * ScreenHeight);
}

TEST_F(SongScreenViews, ShowMainDrawsTheBackgroundAndEveryLight) {
  ui.ShowMain(screen);
  EXPECT_EQ(ui.originX, OriginX);
  EXPECT_EQ(ShownPad(7), ColourOf(PadOff, 7));
  // These five are the images for controls that are off. The loop after it probes their lit
  // counterparts, which lie at other places and so still show the background.
  for (int c : {7, 1, 4, 3, 9}) EXPECT_EQ(ShownControl(c), ColourOf(Control, c)) << "control image " << c;
  for (int c : {6, 0, 5, 2, 8}) EXPECT_EQ(ShownControl(c), ColourOf(MainBackgroundKind, 0)) << "control image " << c;
  EXPECT_EQ(ui.altShown, 0);
  EXPECT_EQ(ui.menuShown, 0);
}

TEST_F(SongScreenViews, ShowAlternateDrawsAtTheOriginNotCentred) {
  // ShowMain goes first because it sets the origin that ShowAlternate draws at, and because its
  // background must still be visible beside the smaller picture.
  ui.ShowMain(screen);
  ui.backgrounds[1] = MakePicture(AlternateKind, 0, 0, 0, 200, 100);  // centred it would start at 220, 190
  ui.ShowAlternate(screen);
  // The picture is 200 by 100, so the offset 150, 80 falls inside it and 250, 80 falls to its
  // right, where the main background remains.
  EXPECT_EQ(screen.At(OriginX + 150, OriginY + 80), ColourOf(AlternateKind, 0));
  EXPECT_EQ(screen.At(OriginX + 250, OriginY + 80), ColourOf(MainBackgroundKind, 0));
  EXPECT_EQ(ShownPad(3), ColourOf(PadOff, 3));
  EXPECT_EQ(ui.altShown, 1);
}

TEST_F(SongScreenViews, ShowMenuMovesTheOriginAndDrawsNoLights) {
  // Centred in a 640 by 480 window, 600 by 400 leaves (640 - 600) / 2 = 20 and (480 - 400) / 2 =
  // 40 for the origin.
  ui.backgrounds[2] = MakePicture(MenuKind, 0, 0, 0, 600, 400);
  ui.ShowMenu(screen);
  EXPECT_EQ(ui.originX, 20);
  EXPECT_EQ(ui.originY, 40);
  EXPECT_EQ(screen.At(20 + 0, 40 + 0), ColourOf(MenuKind, 0));  // pad 0 would be here
  EXPECT_EQ(ui.menuShown, 1);
  EXPECT_EQ(ui.altShown, 0);
}

TEST_F(SongScreenLights, IndicatorsBecomeLights) {
  struct Case {
    int16_t indicator;
    int16_t light;
  };
  // Indicators 0, 1, 5 and 6 give light 1, 2 and 3 give light 2, and 4 and 7 give light 3. The
  // last two cases, 8 and -1, lie outside that range and pass through unchanged.
  const Case cases[] = {{0, 1}, {1, 1}, {5, 1}, {6, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 8}, {-1, -1}};
  Indicators values;
  values.fill(0);
  for (size_t i = 0; i < std::size(cases); ++i) values[i] = cases[i].indicator;
  values[16] = 1;
  values[17] = 5;  // controls take the indicator unchanged
  values[18] = 0;
  values[19] = -2;
  ui.TakeIndicators(values);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ui.padLights[i], cases[i].light) << "indicator " << cases[i].indicator;
  EXPECT_EQ(ui.controlLights, (std::array<int16_t, 4>{1, 5, 0, -2}));
  EXPECT_EQ(ui.prevPadLights[0], CSongUI::LightDark);

  // A second call shows the hand-over: pad 0's light 1 and the bank's 5 from the first call are
  // now the previous values.
  ui.TakeIndicators(MakeIndicators({}));
  EXPECT_EQ(ui.prevPadLights[0], 1);
  EXPECT_EQ(ui.prevControlLights[1], 5);
  // The reset makes current and previous lights equal, so a stale difference cannot be taken for a
  // change afterwards.
  ui.ResetLights();
  std::array<int16_t, 16> dark;
  dark.fill(CSongUI::LightDark);
  EXPECT_EQ(ui.padLights, dark);
  EXPECT_EQ(ui.prevPadLights, dark);
  EXPECT_EQ(ui.controlLights, (std::array<int16_t, 4>{}));
  EXPECT_EQ(ui.prevControlLights, (std::array<int16_t, 4>{}));
}

TEST_F(SongScreenLights, OnlyChangedLightsAreDrawn) {
  Show(MakeIndicators({{3, 1}, {5, 2}}));
  EXPECT_EQ(ShownPad(3), ColourOf(PadOn, 3));
  EXPECT_EQ(ShownPad(5), ColourOf(PadLatched, 5));
  EXPECT_EQ(ShownPad(4), Blank);      // dark before and after
  EXPECT_EQ(ShownControl(7), Blank);  // no control changed
  EXPECT_EQ(ShownControl(9), Blank);

  // Pad 3 repeats its value and pad 5 goes from light 2 to dark, which is a change and paints the
  // off picture. The latch alone changes among the controls, so image 8 appears and the bank's
  // image 5 does not.
  Show(MakeIndicators({{3, 1}, {5, 7}}, 0, 0, 0, 1));
  EXPECT_EQ(ShownPad(5), ColourOf(PadOff, 5));
  EXPECT_EQ(ShownControl(8), ColourOf(Control, 8));
  EXPECT_EQ(ShownControl(5), Blank);

  // Blanking again separates the two ways of drawing: DrawAllLights ignores the previous values,
  // so pad 4, which has not changed at all, is now painted too.
  FillScreen();
  ui.DrawAllLights(screen);
  EXPECT_EQ(ShownPad(3), ColourOf(PadOn, 3));
  EXPECT_EQ(ShownPad(4), ColourOf(PadOff, 4));
  EXPECT_EQ(ShownControl(7), ColourOf(Control, 7));
}

TEST_F(SongScreenLights, APadLitWhileTheEffectIsOnShowsItsPlainLook) {
  // Indicators 1 and 3 give lights 1 and 2, yet both pads end up with the same effect picture
  // because the effect switches on in the same call.
  Show(MakeIndicators({{0, 1}, {1, 3}}, 1));
  EXPECT_EQ(ShownControl(6), ColourOf(Control, 6));
  EXPECT_EQ(ShownPad(0), ColourOf(PadEffect, 0));
  EXPECT_EQ(ShownPad(1), ColourOf(PadEffect, 1));
  EXPECT_EQ(ShownPad(2), Blank);

  // The effect was already on, so its block is not drawn again. Pad 2 is new and gets the ordinary
  // picture for light 1, while pads 0 and 1 keep the effect look from before.
  Show(MakeIndicators({{0, 1}, {1, 3}, {2, 0}}, 1));
  EXPECT_EQ(ShownPad(2), ColourOf(PadOn, 2));
  EXPECT_EQ(ShownPad(0), ColourOf(PadEffect, 0));

  // Switching the effect off repaints the lit pads by their lights: pad 0 as on, pad 1 as latched.
  Show(MakeIndicators({{0, 1}, {1, 3}, {2, 0}}, 0));
  EXPECT_EQ(ShownControl(7), ColourOf(Control, 7));
  EXPECT_EQ(ShownPad(0), ColourOf(PadOn, 0));
  EXPECT_EQ(ShownPad(1), ColourOf(PadLatched, 1));

  // Pad 2 has not changed here. The change of the effect control is what repaints it with the
  // effect look.
  Show(MakeIndicators({{0, 1}, {1, 3}, {2, 0}}, 1));
  EXPECT_EQ(ShownPad(2), ColourOf(PadEffect, 2));
}

TEST_F(SongScreenLights, TheBreakBlockIsDrawnOverTheEffectBlock) {
  // Effect and break switch on together. Both control images appear, but the pads keep the look
  // that was painted last, the break's.
  Show(MakeIndicators({{0, 1}, {6, 2}}, 1, 0, 1));
  EXPECT_EQ(ShownControl(6), ColourOf(Control, 6));
  EXPECT_EQ(ShownControl(0), ColourOf(Control, 0));
  EXPECT_EQ(ShownPad(0), ColourOf(PadBreak, 0));
  EXPECT_EQ(ShownPad(6), ColourOf(PadBreak, 6));

  Show(MakeIndicators({{0, 1}, {6, 2}}, 1, 0, 0));
  EXPECT_EQ(ShownControl(1), ColourOf(Control, 1));
  EXPECT_EQ(ShownPad(0), ColourOf(PadOn, 0));  // the break's plain looks cover the effect look
}

TEST_F(SongScreenLights, BankAndLatchLightsPickTheirImages) {
  struct Case {
    int16_t bank, latch;
    std::array<int, 3> drawn;
    std::array<int, 3> notDrawn;
  };
  // The middle case uses -3 and 2 to show that a value other than zero counts as on, whatever its
  // sign or size.
  const Case cases[] = {
      {1, 1, {5, 2, 8}, {4, 3, 9}},
      {-3, 2, {5, 2, 8}, {4, 3, 9}},
      {0, 0, {4, 3, 9}, {5, 2, 8}},
  };
  for (const Case& c : cases) {
    // Without blanking, images from the case before would still be on the window and the checks
    // for undrawn images would fail.
    FillScreen();
    ui.TakeIndicators(MakeIndicators({}, 0, c.bank, 0, c.latch));
    ui.DrawAllLights(screen);
    for (int image : c.drawn) EXPECT_EQ(ShownControl(image), ColourOf(Control, image)) << "bank " << c.bank;
    for (int image : c.notDrawn) EXPECT_EQ(ShownControl(image), Blank) << "bank " << c.bank;
  }
}

// --- Level meter ------------------------------------------------------------------------

class SongScreenMeter : public SongScreenLights {
 protected:
  // Works as a count because the entries of segmentLit are 0 or 1, which ExpectShows checks one by
  // one.
  int LitSegments() const {
    int lit = 0;
    for (int32_t s : ui.segmentLit) lit += s;
    return lit;
  }
  // Segment k of both columns shows its lit picture exactly for k <= level.
  void ExpectShows(int level) {
    // Segments count upwards from 1 while the images count downwards: segment 1 is images 9 and
    // 19, segment 10 is images 0 and 10.
    for (int k = 1; k <= 10; ++k) {
      const bool lit = k <= level;
      EXPECT_EQ(ui.segmentLit[k - 1], lit ? 1 : 0) << "segment " << k;
      // For a dark segment this asks just that the lit picture is absent, since a segment that was
      // not lit before may still show the background or a blank window.
      for (int image : {10 - k, 20 - k}) EXPECT_EQ(ShownMeter(image) == ColourOf(MeterOn, image), lit) << "image " << image;
    }
  }
  void Tick(int voices, int position) { ui.UpdateMeter(screen, voices, position); }
};

TEST_F(SongScreenMeter, VoiceCountsGiveLevels) {
  struct Case {
    int voices, level;
  };
  // The pairs sit on both sides of the steps: 1 to 6 voices give 6, 7 to 10 give 7, 11 to 13 give
  // 8, 14 to 16 give 9, and from 17 the meter is full.
  const Case cases[] = {{0, 0}, {1, 6}, {6, 6}, {7, 7}, {10, 7}, {11, 8}, {13, 8}, {14, 9}, {16, 9}, {17, 10}, {64, 10}};
  for (const Case& c : cases) {
    // ShowMain clears the meter, so a case does not start from the level of the one before.
    ui.ShowMain(screen);
    Tick(c.voices, 240);
    EXPECT_EQ(LitSegments(), c.level) << c.voices << " voices";
    ExpectShows(c.level);
  }
}

TEST_F(SongScreenMeter, BeatEdgesAddTheAccent) {
  struct Case {
    int voices, position, level;
  };
  // The accent adds 2 levels in the first 10 ticks of a 480-tick beat and after tick 470: 3 voices
  // give 6 + 2 = 8 at 9 and 471, but 6 at 10 and 470. With 16 voices 9 + 2 is held at 10.
  const Case cases[] = {{3, 5, 8},  {3, 475, 8},  {3, 470, 6},  {3, 0, 8},   {3, 9, 8},
                        {3, 10, 6}, {3, 471, 8},  {3, 240, 6},  {16, 5, 10}, {20, 479, 10}};
  for (const Case& c : cases) {
    ui.ShowMain(screen);
    Tick(c.voices, c.position);
    EXPECT_EQ(LitSegments(), c.level) << c.voices << " voices at " << c.position;
    EXPECT_EQ(ui.meterValue, c.level);
  }
}

TEST_F(SongScreenMeter, TheAccentWindowIsSixteenUnsignedBits) {
  ui.SetMeterConstants(-1, 0.995);  // 65535 ticks: every position is at an edge
  Tick(3, 240);
  EXPECT_EQ(LitSegments(), 8);
  ui.ShowMain(screen);
  ui.SetMeterConstants(0, 0.995);  // no position is at an edge
  for (int position : {0, 479}) {
    Tick(3, position);
    EXPECT_EQ(LitSegments(), 6) << position;
  }
}

TEST_F(SongScreenMeter, WithoutVoicesTheLevelDecaysFromTen) {
  Tick(17, 240);
  for (int tick = 1; tick <= 10; ++tick) {
    // Position 0 is at a beat edge, but with no voices no accent is added, so the level just
    // decays.
    Tick(0, 0);
    ASSERT_EQ(LitSegments(), 10) << "after " << tick << " ticks";
  }
  Tick(0, 0);
  EXPECT_EQ(LitSegments(), 9);
  // The value keeps its fraction between ticks and is rounded for display: 10 ticks leave about
  // 9.51, shown as 10, and the 11th leaves about 9.46, shown as 9. Storing the rounded level
  // instead would hold it at 10 for good.
  EXPECT_NEAR(ui.meterValue, 10 * std::pow(0.995, 11), 1e-9);
  ExpectShows(9);
  EXPECT_EQ(ShownMeter(0), ColourOf(MeterOff, 0));
  EXPECT_EQ(ShownMeter(10), ColourOf(MeterOff, 10));
}

TEST_F(SongScreenMeter, DecayFactorsFromTheEffectSettings) {
  struct Case {
    double decay;
    int ticks;
    int level;
  };
  const Case cases[] = {
      {1.0, 500, 8},                                       // holds between note-ons
      {0.0, 1, 0},                                         // drops at once
      {2.0, 1200, 10},                                     // runs off to infinity: stays full
      {-1.0, 1, 0},                                        // negative values light nothing
      {std::numeric_limits<double>::quiet_NaN(), 1, 0},
  };
  for (const Case& c : cases) {
    ui.ShowMain(screen);
    ui.SetMeterConstants(10, c.decay);
    // Three voices at a beat edge start the meter at 6 + 2 = 8. Doubling that 1200 times exceeds
    // the range of a double, hence the infinity in the third case.
    Tick(3, 5);
    for (int t = 0; t < c.ticks; ++t) Tick(0, 0);
    EXPECT_EQ(LitSegments(), c.level) << "decay " << c.decay;
  }
}

TEST_F(SongScreenMeter, ChangingScreensClearsTheMeter) {
  Tick(17, 240);
  ui.ShowAlternate(screen);
  EXPECT_EQ(LitSegments(), 0);
  EXPECT_EQ(ui.meterValue, 0.0);
  Tick(1, 240);
  ExpectShows(6);
  Tick(0, 0);
  ui.ShowMain(screen);
  EXPECT_EQ(LitSegments(), 0);
  // A tick without voices would show any level left over from before the screen change, so 0 here
  // proves that the stored value was cleared along with the segments.
  Tick(0, 0);
  EXPECT_EQ(LitSegments(), 0);
}

}  // namespace
}  // namespace songui_test
