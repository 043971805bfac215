/*
 * Paints the title screen and the screen of each song with plain drawing calls, saves them as BMP
 * files under root/art, and hands back their relative paths, positions and hit rectangles. Both
 * entry points work the same way: a full 640 by 480 canvas is finished first with everything in
 * its resting state, then each other state is drawn on a copy and its rectangle cut out at the
 * same coordinates. A cut picture therefore fits the background exactly, provided everything is on
 * the screen before the first cut. Failed writes are gathered in the caller's ok flag, and drawing
 * carries on after them.
 */
#include "demo/Art.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "demo/Canvas.h"

namespace demo {

namespace {

constexpr int ScreenW = 640;
constexpr int ScreenH = 480;

// Saves pictures under root/dir and remembers any failure.
class Saver {
 public:
  // Holds ok by reference and only ever sets it to false, so the caller must start it at true and
  // may share one flag across many calls. The folder is made here, before the first picture is
  // written into it.
  Saver(std::string root, std::string dir, bool& ok) : root_(std::move(root)), dir_(std::move(dir)), ok_(ok) {
    std::filesystem::create_directories(std::filesystem::path(root_) / dir_);
  }
  Pic Save(const Canvas& c, const std::string& name, int x, int y) {
    const std::string relative = dir_ + "/" + name + ".bmp";
    // The flag is false only for pictures at most 24 pixels wide, which here means the meter
    // segments (SegmentW is 24); pads, controls, buttons and whole screens get true. After a
    // failed write the Pic is still returned, so ok is the only sign of it.
    if (!c.WriteBmp((std::filesystem::path(root_) / relative).string(), c.Width() > 24)) ok_ = false;
    return Pic{relative, x, y};
  }
  // The rectangle of `screen` as a picture placed where it was cut.
  Pic Cut(const Canvas& screen, const std::string& name, int x, int y, int w, int h) {
    return Save(screen.Crop(x, y, w, h), name, x, y);
  }

 private:
  std::string root_;
  std::string dir_;
  bool& ok_;
};

uint8_t Ink(int shade) { return Colour(Grey, shade); }

// A labelled button and where it sits.
struct Spot {
  int x, y, w, h;
  const char* label;
  int hue;
};

// Lays a vertical ramp and darkens every fourth row, from row 3, by one shade. A hue takes 16
// neighbouring palette indices, so the max keeps the darkest shade from slipping into the hue
// before it: index 37 becomes 36, but 32 stays 32.
void Scanlines(Canvas& c, int hue, int top, int bottom) {
  c.VerticalRamp(0, 0, c.Width(), c.Height(), hue, top, bottom);
  for (int y = 3; y < c.Height(); y += 4) {
    for (int x = 0; x < c.Width(); ++x) c.Set(x, y, static_cast<uint8_t>(std::max(c.At(x, y) - 1, c.At(x, y) / 16 * 16)));
  }
}

// Pressing shifts the face and label one pixel right and down and swaps dark for bright. Shadow
// and face stay inside the w by h rectangle in both states, so a cut of that rectangle holds the
// whole button. The 7 is the height of the small text: with h = 36 the label starts 14 pixels
// down.
void Button(Canvas& c, int x, int y, int w, int h, const std::string& label, int hue, bool pressed) {
  const int o = pressed ? 1 : 0;
  c.RoundBox(x + 1, y + 2, w - 1, h - 2, 5, Colour(hue, 1));
  c.RoundBox(x + o, y + o, w - 2, h - 2, 5, Colour(hue, pressed ? 13 : 6));
  c.RoundBox(x + 2 + o, y + 2 + o, w - 6, h - 6, 4, Colour(hue, pressed ? 10 : 4));
  c.CentredText(x + w / 2 + o, y + (h - 7) / 2 + o, label, pressed ? Colour(hue, 1) : Ink(14));
}

// --- The title ---------------------------------------------------------------------------

constexpr int EntryX = 56, EntryY = 168, EntryW = 316, EntryH = 46, EntryStep = 54;

void TitleBackdrop(Canvas& c) {
  Scanlines(c, Indigo, 1, 5);
  c.ShadowText(ScreenW / 2 - Canvas::TextWidth("DUBREL", 9) / 2, 28, "DUBREL", Colour(Sky, 13), Colour(Indigo, 0), 9);
  c.Fill(80, 102, 480, 3, Colour(Magenta, 9));
  c.CentredText(ScreenW / 2, 116, "PICK A SONG AND REMIX IT LIVE", Colour(Sky, 11), 2);
  // Sized for three entries: the last one ends at 168 + 2 * 54 + 46 = 322 and the panel at 336. A
  // fourth song would start at 330 and run out below it.
  c.RoundBox(EntryX - 12, EntryY - 12, EntryW + 24, 3 * EntryStep + 18, 10, Colour(Indigo, 2));
  c.CentredText(ScreenW / 2, 452, "ARROWS CHOOSE   ENTER PLAYS   ESC LEAVES", Colour(Indigo, 11));
}

void Entry(Canvas& c, int i, const SongDef& s, bool lit) {
  const int y = EntryY + i * EntryStep;
  c.RoundBox(EntryX, y, EntryW, EntryH, 8, Colour(s.hueA, lit ? 11 : 3));
  c.RoundBox(EntryX + 3, y + 3, EntryW - 6, EntryH - 6, 6, Colour(s.hueA, lit ? 9 : 2));
  const uint8_t text = lit ? Colour(s.hueA, 1) : Colour(s.hueA, 13);
  c.Text(EntryX + 14, y + 9, s.title, text, 2);
  // The tempo is cut to a whole number, so 92.5 would read 92 BPM.
  c.Text(EntryX + 14, y + 30, s.subtitle + "  " + std::to_string(int(s.tempo)) + " BPM", lit ? Colour(s.hueA, 2) : Colour(s.hueA, 10));
}

// The position in this table is the index in TitleArt::buttons and the number in the file name,
// and DrawTitle picks HELP out as entry 5, so the order matters.
constexpr Spot TitleButtons[7] = {
    {410, 168, 80, 36, "CD STOP", Teal}, {500, 168, 80, 36, "CD PLAY", Teal}, {410, 214, 80, 36, "< PREV", Sky},
    {500, 214, 80, 36, "NEXT >", Sky},   {410, 262, 170, 50, "PLAY SONG", Lime}, {410, 324, 80, 36, "HELP", Purple},
    {500, 324, 80, 36, "QUIT", Red},
};

void DrawButton(Canvas& c, const Spot& b, bool pressed) { Button(c, b.x, b.y, b.w, b.h, b.label, b.hue, pressed); }

// Its released look as `screen` shows it and its pressed look drawn over the same place.
ButtonPic CutButton(Saver& save, const Canvas& screen, const Spot& b, const std::string& name) {
  // Works on a copy because `screen` must keep its released buttons for the -up cut and for the
  // background saved later.
  Canvas pressed = screen;
  DrawButton(pressed, b, true);
  // The rectangle is left, top, right, bottom, with right and bottom as x + w and y + h, while
  // each Pic carries only its top left corner.
  return ButtonPic{{b.x, b.y, b.x + b.w, b.y + b.h}, save.Cut(pressed, name + "-down", b.x, b.y, b.w, b.h),
                   save.Cut(screen, name + "-up", b.x, b.y, b.w, b.h)};
}

// The panel ends at y = 316, so it hides the five upper buttons and leaves the row at 324, with
// HELP and QUIT, in view.
void HelpPanel(Canvas& c) {
  c.RoundBox(400, 160, 200, 156, 8, Colour(Indigo, 2));
  const char* lines[] = {"PADS, RIGHT HAND:", " I O L . , M J U", "PADS, LEFT HAND:", " E R F V C X S W",
                         "SPACE  LATCH", "CTRL   BREAK", "TAB    EFFECT", "5      BANK", "ENTER  START", "ESC    STOP"};
  int y = 170;
  for (const char* line : lines) {
    c.Text(410, y, line, Colour(Sky, 12));
    y += 14;
  }
}

}  // namespace

TitleArt DrawTitle(const std::vector<SongDef>& songs, const std::string& root, bool& ok) {
  Saver save(root, "art/title", ok);
  TitleArt art;
  Canvas screen(ScreenW, ScreenH);
  TitleBackdrop(screen);
  // Entries and buttons all go on before any cut, since the unlit pictures are taken straight from
  // this canvas.
  for (size_t i = 0; i < songs.size(); ++i) Entry(screen, int(i), songs[i], false);
  for (const Spot& b : TitleButtons) DrawButton(screen, b, false);
  for (size_t i = 0; i < songs.size(); ++i) {
    const int y = EntryY + int(i) * EntryStep;
    // Must follow the same placing as Entry: song 1 gives {56, 222, 372, 268}.
    art.entryRects.push_back({EntryX, y, EntryX + EntryW, y + EntryH});
    art.entries.push_back(save.Cut(screen, "song" + std::to_string(i), EntryX, y, EntryW, EntryH));
    // A fresh copy for each song leaves `screen` unlit for the cuts and the main picture that
    // follow.
    Canvas lit = screen;
    Entry(lit, int(i), songs[i], true);
    art.highlights.push_back(save.Cut(lit, "song" + std::to_string(i) + "-lit", EntryX, y, EntryW, EntryH));
  }
  for (size_t i = 0; i < 7; ++i) art.buttons[i] = CutButton(save, screen, TitleButtons[i], "button" + std::to_string(i));
  art.main = save.Save(screen, "main", 0, 0);

  Canvas help = screen;
  HelpPanel(help);
  // BACK takes over the place and hue of HELP, so the rectangle in art.buttons[5] fits both.
  Spot back = TitleButtons[5];
  back.label = "BACK";
  DrawButton(help, back, false);
  art.alternate = save.Save(help, "help", 0, 0);

  Canvas confirm(ScreenW, ScreenH);
  Scanlines(confirm, Purple, 1, 4);
  confirm.CentredText(ScreenW / 2, 170, "LEAVE DUBREL?", Colour(Pink, 13), 4);
  const Spot controls[2] = {{200, 260, 110, 44, "YES, QUIT", Red}, {330, 260, 110, 44, "NO, STAY", Lime}};
  for (const Spot& b : controls) DrawButton(confirm, b, false);
  for (size_t i = 0; i < 2; ++i) art.confirmControls[i] = CutButton(save, confirm, controls[i], "confirm" + std::to_string(i));
  art.confirm = save.Save(confirm, "confirm", 0, 0);

  Canvas loading(240, 80);
  loading.RoundBox(0, 0, 240, 80, 12, Colour(Sky, 10));
  loading.RoundBox(4, 4, 232, 72, 10, Colour(Indigo, 3));
  loading.CentredText(120, 30, "LOADING...", Colour(Sky, 13), 3);
  // 200, 200 centres the 240 by 80 box on the screen: (640 - 240) / 2 and (480 - 80) / 2.
  art.loading = save.Save(loading, "loading", 200, 200);
  return art;
}

// --- The song screen -----------------------------------------------------------------------

namespace {

constexpr int RingRadius = 100;
constexpr int PadSize = 56;
constexpr int LeftRingX = 164, RightRingX = 476, RingY = 244;

// Clockwise from the top, as the keys lie around K and D.
const char* const PadKeys[Pads] = {"I", "O", "L", ".", ",", "M", "J", "U",
                                   "E", "R", "F", "V", "C", "X", "S", "W"};

// Gives the top left corner of a pad whose centre lies on its ring. Pads 0 to 7 are on the right,
// 8 to 15 on the left. The angle starts at -90 degrees and, as y grows downwards, rises clockwise.
// Pad 1 is at -45 degrees: its centre is 71 right of and 71 above (476, 244), so its corner is
// (519, 145).
std::array<int, 2> PadCorner(int pad) {
  const int cx = pad < 8 ? RightRingX : LeftRingX;
  const double a = (-90.0 + 45.0 * (pad % 8)) * std::numbers::pi / 180.0;
  return {cx + int(std::lround(RingRadius * std::cos(a))) - PadSize / 2,
          RingY + int(std::lround(RingRadius * std::sin(a))) - PadSize / 2};
}

// The values index SongArt::pads and end the file names, and DrawSongScreen loops from Off to
// BreakLook, so those two must stay first and last.
enum Look { Off, On, Latched, EffectLook, BreakLook };

void DrawPad(Canvas& c, const SongDef& s, int pad, Look look) {
  const auto [x, y] = PadCorner(pad);
  // The effect and break looks override the ring's own hue, so they look alike on both sides.
  const int hue = look == EffectLook ? Orange : look == BreakLook ? Red : pad < 8 ? s.hueA : s.hueB;
  const bool lit = look != Off;
  c.RoundBox(x, y, PadSize, PadSize, 10, Colour(hue, lit ? 14 : 4));
  c.RoundBox(x + 3, y + 3, PadSize - 6, PadSize - 6, 8, Colour(hue, lit ? 10 : 2));
  // Latched has the same colours as On; only the frame and the dot tell them apart.
  if (look == Latched) {
    c.Frame(x + 6, y + 6, PadSize - 12, PadSize - 12, Ink(15), 2);
    c.Disc(x + PadSize - 12, y + 12, 3, Ink(15));
  }
  const uint8_t text = lit ? Colour(hue, 1) : Colour(hue, 9);
  c.CentredText(x + PadSize / 2, y + 12, PadKeys[pad], text, 2);
  c.CentredText(x + PadSize / 2, y + 36, s.pads[size_t(pad)].label, text);
}

void SongBackdrop(Canvas& c, const SongDef& s, int hue) {
  Scanlines(c, hue, 1, 4);
  c.ShadowText(20, 14, s.title, Colour(s.hueA, 13), Colour(hue, 0), 3);
  c.Text(22, 42, s.subtitle + "   " + std::to_string(int(s.tempo)) + " BPM", Colour(s.hueA, 9));
  c.Text(560, 14, "DUBREL", Colour(s.hueB, 10));
  for (int ring = 0; ring < 2; ++ring) {
    // Ring 0 is the right one, in step with PadCorner.
    const int cx = ring == 0 ? RightRingX : LeftRingX;
    c.Ring(cx, RingY, RingRadius + 38, 2, Colour(ring == 0 ? s.hueA : s.hueB, 5));
    c.CentredText(cx, RingY - 14, ring == 0 ? "K" : "D", Colour(ring == 0 ? s.hueA : s.hueB, 5), 4);
  }
  c.RoundBox(10, 418, 620, 56, 10, Colour(hue, 2));
}

// The middle column: the meter above the four controls.
constexpr int MeterX = 292, MeterY = 70, SegmentW = 24, SegmentH = 7, SegmentStep = 9;
constexpr int ControlX = 286, ControlW = 68, ControlH = 30;

// Row 0 is the top of the meter: two red rows, three yellow, then five green.
uint8_t SegmentColour(int row, bool lit) {
  const int hue = row < 2 ? Red : row < 5 ? Yellow : Green;
  return Colour(hue, lit ? 12 : 3);
}

// All controls share one column and size, so only y is kept. The text is not owned and must
// outlive the Control.
struct Control {
  int y;
  const char* label;
  const char* key;
  int hue;
};

void DrawControl(Canvas& c, const Control& k, bool lit) {
  c.RoundBox(ControlX, k.y, ControlW, ControlH, 6, Colour(k.hue, lit ? 13 : 4));
  c.RoundBox(ControlX + 2, k.y + 2, ControlW - 4, ControlH - 4, 5, Colour(k.hue, lit ? 10 : 2));
  c.CentredText(ControlX + ControlW / 2, k.y + 6, k.label, lit ? Colour(k.hue, 1) : Colour(k.hue, 9));
  c.CentredText(ControlX + ControlW / 2, k.y + 17, k.key, lit ? Colour(k.hue, 3) : Colour(k.hue, 6));
}

constexpr int ButtonY = 428, ButtonW = 92, ButtonH = 36;
const char* const MainButtons[6] = {"STOP", "PLAY", "REC", "MENU", "SWAP", "BACK"};
const int MainButtonHues[6] = {Red, Lime, Pink, Sky, Purple, Sand};
const char* const MenuButtons[8] = {"CLEAR MIX", "OPEN MIX", "SAVE MIX", "SAVE AS",
                                    "DEMO MIX", "TEMPO", "EFFECTS", "CLOSE"};

Spot MainButton(int i) { return Spot{22 + i * 100, ButtonY, ButtonW, ButtonH, MainButtons[i], MainButtonHues[i]}; }

void MenuPanel(Canvas& c, const SongDef& s) {
  c.RoundBox(120, 76, 400, 330, 14, Colour(s.hueA, 8));
  c.RoundBox(124, 80, 392, 322, 12, Colour(s.hueBackground, 2));
  c.CentredText(ScreenW / 2, 96, "MENU", Colour(s.hueA, 13), 3);
}

// Two columns filled row by row: k = 5 lands at x = 330, y = 140 + 2 * 62 = 264.
Spot MenuButton(int k) { return Spot{k % 2 == 0 ? 160 : 330, 140 + (k / 2) * 62, 150, 44, MenuButtons[k], k == 4 ? Lime : Sky}; }

// What the main and the alternate background share: the meter, the controls, the buttons.
void DrawPanel(Canvas& c, const std::array<Control, 4>& controls) {
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 2; ++col) {
      c.Fill(MeterX + col * (SegmentW + 4), MeterY + row * SegmentStep, SegmentW, SegmentH, SegmentColour(row, false));
    }
  }
  for (const Control& k : controls) DrawControl(c, k, false);
  c.Text(ControlX + 4, 322, "BANK A", Colour(Sky, 8));
  for (int i = 0; i < 6; ++i) DrawButton(c, MainButton(i), false);
}

}  // namespace

SongArt DrawSongScreen(const SongDef& s, const std::string& root, bool& ok) {
  Saver save(root, "art/" + s.id, ok);
  SongArt art;
  Canvas screen(ScreenW, ScreenH);
  SongBackdrop(screen, s, s.hueBackground);
  for (int p = 0; p < Pads; ++p) DrawPad(screen, s, p, Off);
  // A named string, because controls[1] keeps a pointer to its characters. The plus is added by
  // hand while the minus comes from to_string: 7 gives "FX +7", -5 gives "FX -5".
  const std::string fx = std::string("FX ") + (s.effectPitch > 0 ? "+" : "") + std::to_string(s.effectPitch);
  const std::array<Control, 4> controls = {Control{170, "BREAK", "CTRL", Red}, Control{208, fx.c_str(), "TAB", Orange},
                                           Control{246, "LATCH", "SPACE", Lime}, Control{284, "BANK", "5", Sky}};
  const Control &breakC = controls[0], &effectC = controls[1], &latchC = controls[2], &bankC = controls[3];
  DrawPanel(screen, controls);

  // Each look is drawn on the screen and cut out where it sits.
  for (int p = 0; p < Pads; ++p) {
    const auto [x, y] = PadCorner(p);
    for (int look = Off; look <= BreakLook; ++look) {
      // Starting again from `screen` keeps one look from showing under the next, and keeps the lit
      // pads out of the backgrounds.
      Canvas c = screen;
      DrawPad(c, s, p, Look(look));
      art.pads[size_t(p)][size_t(look)] = save.Cut(c, "pad" + std::to_string(p) + "-" + std::to_string(look), x, y, PadSize, PadSize);
    }
  }
  auto controlPair = [&](const Control& k, size_t on, size_t off, const std::string& name) {
    Canvas lit = screen;
    DrawControl(lit, k, true);
    art.controls[on] = save.Cut(lit, name + "-on", ControlX, k.y, ControlW, ControlH);
    art.controls[off] = save.Cut(screen, name + "-off", ControlX, k.y, ControlW, ControlH);
  };
  // The slots are given one by one because their order is not uniform: bank has its lit picture in
  // 5 and its unlit one in 4, the others the lit one first. Slots 2 and 3 are the bank name,
  // filled below.
  controlPair(breakC, 0, 1, "break");
  controlPair(bankC, 5, 4, "bank");
  controlPair(effectC, 6, 7, "effect");
  controlPair(latchC, 8, 9, "latch");
  {
    Canvas b = screen;
    // Wipes BANK A with the colour just above it, or the new letters would land on the old ones.
    // Row 321 is not one of the darkened scanlines.
    b.Fill(ControlX, 322, ControlW, 9, screen.At(ControlX, 321));
    b.Text(ControlX + 4, 322, "BANK B", Colour(Sky, 13));
    art.controls[2] = save.Cut(b, "bank-b", ControlX, 322, ControlW, 9);
    art.controls[3] = save.Cut(screen, "bank-a", ControlX, 322, ControlW, 9);
  }
  for (int i = 0; i < 20; ++i) {
    // Counts down the left column, then the right: i = 13 is row 3, column 1, at (320, 97). The
    // placing must match DrawPanel, which drew the unlit segments.
    const int row = i % 10, col = i / 10;
    const int x = MeterX + col * (SegmentW + 4), y = MeterY + row * SegmentStep;
    Canvas lit = screen;
    lit.Fill(x, y, SegmentW, SegmentH, SegmentColour(row, true));
    art.meterOn[size_t(i)] = save.Cut(lit, "meter" + std::to_string(i) + "-on", x, y, SegmentW, SegmentH);
    art.meterOff[size_t(i)] = save.Cut(screen, "meter" + std::to_string(i) + "-off", x, y, SegmentW, SegmentH);
  }
  for (int i = 0; i < 6; ++i) art.buttons[size_t(i)] = CutButton(save, screen, MainButton(i), "button" + std::to_string(i));
  art.backgrounds[0] = save.Save(screen, "main", 0, 0);

  Canvas alternate(ScreenW, ScreenH);
  SongBackdrop(alternate, s, s.hueBackground);
  // Clears the song title that SongBackdrop has just written before the new heading goes there.
  // The colour comes from the left edge, outside the ring. No pads are drawn on this background.
  alternate.Fill(0, 0, ScreenW, 60, alternate.At(0, 100));
  alternate.ShadowText(20, 14, "SECOND LOOK", Colour(s.hueB, 13), Colour(s.hueBackground, 0), 3);
  alternate.Text(22, 42, "PADS LIGHT AS YOU PLAY - SHIFT / SWAPS BACK", Colour(s.hueB, 9));
  DrawPanel(alternate, controls);
  art.backgrounds[1] = save.Save(alternate, "alternate", 0, 0);

  Canvas menu = screen;
  MenuPanel(menu, s);
  // All eight are drawn before the first cut, as CutButton takes the released look from `menu`.
  // The panel ends at y = 406, so the main buttons at 428 stay visible below it.
  for (int k = 0; k < 8; ++k) DrawButton(menu, MenuButton(k), false);
  for (int k = 0; k < 8; ++k) art.menuButtons[size_t(k)] = CutButton(save, menu, MenuButton(k), "menu" + std::to_string(k));
  art.backgrounds[2] = save.Save(menu, "menu", 0, 0);
  return art;
}

}  // namespace demo
