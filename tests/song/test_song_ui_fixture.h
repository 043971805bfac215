// A song screen laid out on a grid of 10 x 10 pictures, each of its own colour, in a
// 640 x 480 window, with a song stand-in that records what the screen asked of it.
//
// Relative to the origin (the 400 x 300 main background centred: 120, 90):
//   pad i's five looks at (20 i, 0)        control image c at (20 c, 40)
//   meter segment i at (20 i, 60)          main button b at (20 b, 100)
//   menu button k at (20 k, 140)
// So the colour under a slot's top-left corner tells which picture was drawn there last.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/Platform.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/SongUI.h"
#include "tests/song/SongFixture.h"

namespace songui_test {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int BackgroundWidth = 400;
constexpr int BackgroundHeight = 300;
constexpr int OriginX = (ScreenWidth - BackgroundWidth) / 2;
constexpr int OriginY = (ScreenHeight - BackgroundHeight) / 2;
constexpr int Cell = 10;
constexpr int Pitch = 20;

constexpr int PadRow = 0;
constexpr int ControlRow = 40;
constexpr int MeterRow = 60;
constexpr int ButtonRow = 100;
constexpr int MenuRow = 140;

// Slot kinds, for colours that differ between every picture.
enum Kind : uint8_t {
  MainBackgroundKind = 1, AlternateKind, MenuKind,
  PadOn, PadOff, PadLatched, PadEffect, PadBreak,
  Control, MeterOn, MeterOff, ButtonDownKind, ButtonUpKind, MenuDown, MenuUp,
};

inline uint32_t ColourOf(Kind kind, int index) {
  return platform::Rgb(static_cast<uint8_t>(kind * 16), static_cast<uint8_t>(index * 8 + 1), 0x5A);
}

inline CSongUI::Picture MakePicture(Kind kind, int index, int x, int y, int w = Cell, int h = Cell) {
  auto picture = std::make_unique<CGraphic>();
  picture->SetBitmapFile(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                         songfixture::SolidBitmapFile(w, h, ColourOf(kind, index)));
  return picture;
}

inline RECT CellRect(int column, int row) { return RECT{Pitch * column, row, Pitch * column + Cell, row + Cell}; }

// What the screen asked of its song.
struct FakeSong : ScreenSong {
  bool playing = false;
  bool recordArmed = false;
  bool hasMix = false;
  bool hasDemoMix = true;
  int clearAskCalls = 0;
  int clearSilentlyCalls = 0;
  int loadDemoCalls = 0;

  bool IsPlaying() const override { return playing; }
  bool IsRecordArmed() const override { return recordArmed; }
  void ArmRecording() override { recordArmed = true; }
  bool HasMix() const override { return hasMix; }
  void ClearMixAsk() override { ++clearAskCalls; }
  void ClearMixSilently() override { ++clearSilentlyCalls; }
  bool LoadDemoMix(platform::Framebuffer&) override {
    ++loadDemoCalls;
    return hasDemoMix;
  }
};

class SongScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallHost(&host);
    screen.Resize(ScreenWidth, ScreenHeight);
    FillScreen();
  }
  void TearDown() override { platform::InstallHost(nullptr); }

  // Every slot filled on the grid above.
  void FillAllPictures() {
    ui.backgrounds[0] = MakePicture(MainBackgroundKind, 0, 0, 0, BackgroundWidth, BackgroundHeight);
    ui.backgrounds[1] = MakePicture(AlternateKind, 0, 0, 0, BackgroundWidth, BackgroundHeight);
    ui.backgrounds[2] = MakePicture(MenuKind, 0, 0, 0, BackgroundWidth, BackgroundHeight);
    for (int i = 0; i < CSongUI::PadCount; ++i) {
      ui.padOnImages[i] = MakePicture(PadOn, i, Pitch * i, PadRow);
      ui.padOffImages[i] = MakePicture(PadOff, i, Pitch * i, PadRow);
      ui.padLatchedImages[i] = MakePicture(PadLatched, i, Pitch * i, PadRow);
      ui.padEffectImages[i] = MakePicture(PadEffect, i, Pitch * i, PadRow);
      ui.padBreakImages[i] = MakePicture(PadBreak, i, Pitch * i, PadRow);
    }
    for (int c = 0; c < 10; ++c) ui.controlImages[c] = MakePicture(Control, c, Pitch * c, ControlRow);
    for (int i = 0; i < 20; ++i) {
      ui.meterOnImages[i] = MakePicture(MeterOn, i, Pitch * i, MeterRow);
      ui.meterOffImages[i] = MakePicture(MeterOff, i, Pitch * i, MeterRow);
    }
    for (int b = 0; b < CSongUI::ButtonCount; ++b) {
      ui.buttonDownImages[b] = MakePicture(ButtonDownKind, b, Pitch * b, ButtonRow);
      ui.buttonUpImages[b] = MakePicture(ButtonUpKind, b, Pitch * b, ButtonRow);
      ui.buttonRects[b] = CellRect(b, ButtonRow);
    }
    for (int k = 0; k < CSongUI::MenuButtonCount; ++k) {
      ui.menuButtonDownImages[k] = MakePicture(MenuDown, k, Pitch * k, MenuRow);
      ui.menuButtonUpImages[k] = MakePicture(MenuUp, k, Pitch * k, MenuRow);
      ui.menuButtonRects[k] = CellRect(k, MenuRow);
    }
  }

  void FillScreen() { std::fill(screen.pixels.begin(), screen.pixels.end(), Blank); }

  // The colour under the top-left pixel of the cell, relative to the origin.
  uint32_t ShownAt(int x, int y) const { return screen.At(OriginX + x, OriginY + y); }
  uint32_t ShownPad(int pad) const { return ShownAt(Pitch * pad, PadRow); }
  uint32_t ShownControl(int c) const { return ShownAt(Pitch * c, ControlRow); }
  uint32_t ShownMeter(int i) const { return ShownAt(Pitch * i, MeterRow); }
  uint32_t ShownButton(int b) const { return ShownAt(Pitch * b, ButtonRow); }
  uint32_t ShownMenuButton(int k) const { return ShownAt(Pitch * k, MenuRow); }

  // A click in the middle of the cell, in window coordinates.
  static int32_t CellX(int column) { return OriginX + Pitch * column + Cell / 2; }
  static int32_t CellY(int row) { return OriginY + row + Cell / 2; }
  uint16_t Press(int column, int row) { return ui.ButtonDown(screen, CellX(column), CellY(row), song); }
  uint16_t Release(int column, int row) { return ui.ButtonUp(screen, CellX(column), CellY(row), song); }

  static constexpr uint32_t Blank = 0xFF010203u;

  platform::HeadlessHost host;
  platform::Framebuffer screen;
  CSongUI ui;
  FakeSong song;
};

}  // namespace songui_test
