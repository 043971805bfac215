/*
 * Draws a song's main, alternate and menu screens with their lights and level meter, and turns
 * mouse clicks into codes for the caller to act on. Drawing the main or menu background centred
 * stores the origin by which other pictures are placed and clicks are translated, so a screen is
 * drawn before its clicks are tested. A press leaves its button or pad in pressedButton or
 * padDown, and the release acts on that, not on where the pointer is by then. Lights and meter
 * segments are remembered so that updates can paint just the changes.
 */
#include "song/SongUI.h"

#include <algorithm>

#include "song/SongAction.h"

IMPLEMENT_SERIAL(CSongUI, CObject, 9)

namespace {

enum Background : int { MainBackground = 0, AlternateBackground = 1, MenuBackground = 2 };

// Control images by what they show.
enum ControlImage : int {
  BreakOnImage = 0,  // also the break pad's hit area
  BreakOffImage = 1,
  BankOnUpperImage = 2,
  BankOffUpperImage = 3,
  BankOffLowerImage = 4,
  BankOnLowerImage = 5,
  EffectOnImage = 6,  // also the effect pad's hit area
  EffectOffImage = 7,
  LatchOnImage = 8,
  LatchOffImage = 9,
};

// These values index buttonRects and the button pictures. Stop has to stay first: hit tests that
// leave it out start at PlayButton.
enum MainButton : int { StopButton = 0, PlayButton = 1, RecordButton = 2, MenuButton = 3, SwapButton = 4, BackButton = 5 };
// Held in pressedButton as MenuButtonBase plus this value, which keeps them apart from the main
// buttons.
enum MenuButtonRole : int {
  ClearMixButton = 0, OpenMixButton = 1, SaveMixButton = 2, SaveMixAsButton = 3,
  DemoMixButton = 4, TempoButton = 5, EffectsButton = 6, CloseMenuButton = 7,
};

// Pads 0 to 15, then the break pad and the effect pad.
constexpr uint16_t PadKeyCodes[] = {73, 79, 76, 190, 188, 77, 74, 85, 69, 82, 70, 86, 67, 88, 83, 87, 109, 106};

constexpr int32_t MaxMeterLevel = 10;
constexpr int32_t AccentBoost = 2;

// Level for a count of sounding voices.
int32_t VoiceLevel(int32_t voices) {
  // Level 0 is kept for silence, which MeterLevel takes as the sign to decay. A single voice
  // already gives 6, 11 voices give 8, and 17 or more give 10.
  if (voices <= 0) return 0;
  if (voices <= 6) return 6;
  if (voices <= 10) return 7;
  if (voices <= 13) return 8;
  if (voices <= 16) return 9;
  return MaxMeterLevel;
}

// value + 0.5 truncated. The decay comes from the song file, so the value may have run
// off to infinity or become NaN; levels beyond 0 and 10 light the same segments as those.
int32_t RoundedLevel(double value) {
  const double rounded = value + 0.5;
  // Written as a negation because a comparison with NaN is false, so NaN ends here as 0. A value
  // of 0.5 gives 1.0 and passes; 0.49 gives 0.
  if (!(rounded >= 1.0)) return 0;
  // Has to come before the cast, since converting infinity or a value too large for int32_t is
  // undefined.
  if (rounded >= MaxMeterLevel) return MaxMeterLevel;
  return static_cast<int32_t>(rounded);
}

bool LitOrLatched(int16_t light) { return light == CSongUI::LightLit || light == CSongUI::LightLatched; }

}  // namespace

CSongUI::~CSongUI() = default;

uint16_t CSongUI::PadKeyCode(int pad) {
  // EffectPad is the last index of the table; NoPad and other values outside it give no key.
  if (pad < 0 || pad > EffectPad) return CodeNothing;
  return PadKeyCodes[pad];
}

// --- Screens ---------------------------------------------------------------------------

void CSongUI::Place(platform::Framebuffer& window, const Picture& picture) const {
  if (picture) picture->DrawAt(window, originX, originY);
}

// Without a main background the old origin stays in force.
void CSongUI::DrawMainCentred(platform::Framebuffer& window) {
  const Picture& main = backgrounds[MainBackground];
  if (!main) return;
  const DrawPosition at = main->DrawCentered(window);
  originX = at.x;
  originY = at.y;
}

// Forgets the lit segments without painting. It belongs after a new background, which has covered
// them; otherwise DrawMeter would take them as still lit and skip them.
void CSongUI::ClearMeter() {
  segmentLit.fill(0);
  meterValue = 0.0;
}

void CSongUI::DrawEverything(platform::Framebuffer& window) {
  if (backgrounds[MainBackground]) backgrounds[MainBackground]->RealizePalette(window);
  // Sets the origin that each Place below depends on.
  DrawMainCentred(window);
  for (const Picture& control : controlImages) Place(window, control);
  for (int i = 0; i < PadCount; ++i) {
    Place(window, padOnImages[i]);
    Place(window, padOffImages[i]);
    Place(window, padLatchedImages[i]);
    Place(window, padEffectImages[i]);
    Place(window, padBreakImages[i]);
  }
  for (size_t i = 0; i < meterOnImages.size(); ++i) {
    Place(window, meterOffImages[i]);
    Place(window, meterOnImages[i]);
  }
  // Drawn a second time so that the main background ends up over all the pictures above.
  DrawMainCentred(window);
}

void CSongUI::ShowMain(platform::Framebuffer& window) {
  DrawMainCentred(window);
  ClearMeter();
  altShown = 0;
  menuShown = 0;
  // The background has just covered the lights, so all of them are painted, not just the changed
  // ones.
  DrawAllLights(window);
}

void CSongUI::ShowAlternate(platform::Framebuffer& window) {
  const Picture& alternate = backgrounds[AlternateBackground];
  if (alternate) alternate->RealizePalette(window);
  // Placed at the stored origin, not centred anew, so the lights and hit areas stay where the last
  // centred draw put them.
  Place(window, alternate);
  ClearMeter();
  altShown = 1;
  menuShown = 0;
  DrawAllLights(window);
}

void CSongUI::ShowMenu(platform::Framebuffer& window) {
  const Picture& menu = backgrounds[MenuBackground];
  if (menu) {
    menu->RealizePalette(window);
    const DrawPosition at = menu->DrawCentered(window);
    // From here on clicks are measured from the menu picture's corner; ShowMain sets the origin
    // back.
    originX = at.x;
    originY = at.y;
  }
  altShown = 0;
  menuShown = 1;
}

void CSongUI::ToggleBackground(platform::Framebuffer& window) {
  if (altShown)
    ShowMain(window);
  else
    ShowAlternate(window);
}

void CSongUI::DrawPerformanceButtons(platform::Framebuffer& window, bool recordArmed) const {
  DrawButton(window, PlayButton, true);
  if (recordArmed) DrawButton(window, RecordButton, true);
}

void CSongUI::DrawButton(platform::Framebuffer& window, int button, bool pressed) const {
  if (button < 0 || button >= ButtonCount) return;
  Place(window, pressed ? buttonDownImages[button] : buttonUpImages[button]);
}

void CSongUI::DrawMenuButton(platform::Framebuffer& window, int button, bool pressed) const {
  if (button < 0 || button >= MenuButtonCount) return;
  Place(window, pressed ? menuButtonDownImages[button] : menuButtonUpImages[button]);
}

// --- Lights ------------------------------------------------------------------------------

void CSongUI::ResetLights() {
  // Current and previous states are reset together, so DrawChangedLights finds no difference until
  // new indicators arrive. Nothing is painted here.
  padLights.fill(LightDark);
  prevPadLights.fill(LightDark);
  controlLights.fill(0);
  prevControlLights.fill(0);
}

// Reduces the indicator codes to the looks a pad can have. Codes 0 and 5 both become LightLit, so
// a pad going from one to the other is not repainted.
int16_t CSongUI::LightOf(int16_t indicator) {
  switch (indicator) {
    case 0: case 1: case 5: case 6: return LightLit;
    case 2: case 3: return LightLatched;
    case 4: case 7: return LightDark;
    default: return indicator;  // draws nothing
  }
}

// Call once before each DrawChangedLights: the old state is saved first, so a second call without
// a draw between them loses the changes of the first. Pad indicators are translated by LightOf,
// while the control indicators after them are kept as they come.
void CSongUI::TakeIndicators(std::span<const int16_t, PadCount + ControlCount> indicators) {
  prevPadLights = padLights;
  prevControlLights = controlLights;
  for (int i = 0; i < PadCount; ++i) padLights[i] = LightOf(indicators[i]);
  for (int c = 0; c < ControlCount; ++c) controlLights[c] = indicators[PadCount + c];
}

void CSongUI::DrawChangedLights(platform::Framebuffer& window) { DrawLights(window, true); }

void CSongUI::DrawAllLights(platform::Framebuffer& window) { DrawLights(window, false); }

// Pads come first because the effect and break blocks repaint the lit ones in their own look. The
// break block follows the effect block, so its look wins when both are on and due.
void CSongUI::DrawLights(platform::Framebuffer& window, bool changedOnly) {
  for (int i = 0; i < PadCount; ++i)
    if (!changedOnly || padLights[i] != prevPadLights[i]) DrawPadLight(window, i);
  const auto due = [&](int c) { return !changedOnly || controlLights[c] != prevControlLights[c]; };
  if (due(EffectLight))
    DrawOverlayBlock(window, controlLights[EffectLight], EffectOnImage, EffectOffImage, padEffectImages);
  if (due(BreakLight)) DrawOverlayBlock(window, controlLights[BreakLight], BreakOnImage, BreakOffImage, padBreakImages);
  if (due(BankLight)) DrawBankBlock(window);
  if (due(LatchLight)) DrawLatchBlock(window);
}

void CSongUI::DrawPadLight(platform::Framebuffer& window, int pad) const {
  switch (padLights[pad]) {
    case LightLit: Place(window, padOnImages[pad]); break;
    case LightLatched: Place(window, padLatchedImages[pad]); break;
    case LightDark: Place(window, padOffImages[pad]); break;
    default: break;
  }
}

// Latched pads take the overlay look too; dark pads are left alone.
void CSongUI::DrawLitPadsAs(platform::Framebuffer& window, const Pictures<PadCount>& look) const {
  for (int i = 0; i < PadCount; ++i)
    if (LitOrLatched(padLights[i])) Place(window, look[i]);
}

void CSongUI::DrawLitPadsPlain(platform::Framebuffer& window) const {
  for (int i = 0; i < PadCount; ++i) {
    if (padLights[i] == LightLit) Place(window, padOnImages[i]);
    if (padLights[i] == LightLatched) Place(window, padLatchedImages[i]);
  }
}

void CSongUI::DrawOverlayBlock(platform::Framebuffer& window, int16_t light, int onImage, int offImage,
                               const Pictures<PadCount>& look) const {
  // Only the value 1 counts as on. Any other value paints the off image and gives the lit pads
  // their plain look back, which would otherwise keep the overlay's.
  if (light == 1) {
    Place(window, controlImages[onImage]);
    DrawLitPadsAs(window, look);
  } else {
    Place(window, controlImages[offImage]);
    DrawLitPadsPlain(window);
  }
}

void CSongUI::DrawBankBlock(platform::Framebuffer& window) const {
  // Unlike the overlay blocks, any value but 0 counts as on here.
  const bool on = controlLights[BankLight] != 0;
  Place(window, controlImages[on ? BankOnLowerImage : BankOffLowerImage]);
  Place(window, controlImages[on ? BankOnUpperImage : BankOffUpperImage]);
}

void CSongUI::DrawLatchBlock(platform::Framebuffer& window) const {
  Place(window, controlImages[controlLights[LatchLight] != 0 ? LatchOnImage : LatchOffImage]);
}

// --- Level meter ---------------------------------------------------------------------------

void CSongUI::SetMeterConstants(int16_t accent, double decay) {
  accentWindow = accent;
  meterDecay = decay;
}

// Sounding voices set the level at once; silence lets the last level fall by the factor meterDecay
// per call, so the speed of the fall depends on how often this is called.
int32_t CSongUI::MeterLevel(int32_t voices, int32_t beatPosition) {
  int32_t level = VoiceLevel(voices);
  if (level == 0) {
    // The unrounded value is kept, or a slow decay would never leave its level. From 6 with a
    // decay of 0.995, the result stays 6 for 17 silent calls and becomes 5 on the 18th.
    meterValue *= meterDecay;
    return RoundedLevel(meterValue);
  }
  // The effect settings give the window as 16 unsigned bits.
  const int32_t window = static_cast<uint16_t>(accentWindow);
  // Near either end of a beat the level is raised. With a window of 10 and a beatLength of 480,
  // positions below 10 or above 470 turn level 6 into 8, and 9 into 10, the cap.
  if (beatPosition < window || beatPosition > beatLength - window) level = std::min(level + AccentBoost, MaxMeterLevel);
  // The raised level is stored, so a decay starts from what was last shown.
  meterValue = level;
  return level;
}

void CSongUI::DrawMeter(platform::Framebuffer& window, int32_t level) {
  // Segment k is drawn by images 10 - k and 20 - k, one per column; k = 1 is the lowest.
  for (int k = 1; k <= MeterSegments; ++k) {
    int32_t& lit = segmentLit[k - 1];
    const bool wanted = k <= level;
    // Segments already in the wanted state are skipped: going from level 6 to 8 paints just
    // segments 7 and 8, and segment 7 uses images 3 and 13.
    if (wanted == (lit != 0)) continue;
    const Pictures<2 * MeterSegments>& look = wanted ? meterOnImages : meterOffImages;
    Place(window, look[MeterSegments - k]);
    Place(window, look[2 * MeterSegments - k]);
    lit = wanted ? 1 : 0;
  }
}

void CSongUI::UpdateMeter(platform::Framebuffer& window, int32_t voices, int32_t beatPosition) {
  DrawMeter(window, MeterLevel(voices, beatPosition));
}

// --- Clicks on the main and alternate screens -----------------------------------------------

int CSongUI::HitButton(int32_t px, int32_t py, int first) const {
  // Where rectangles overlap, the lowest index wins.
  for (int b = first; b < ButtonCount; ++b)
    if (buttonRects[b].Contains(px, py)) return b;
  return -1;
}

int CSongUI::HitMenuButton(int32_t px, int32_t py) const {
  for (int k = 0; k < MenuButtonCount; ++k)
    if (menuButtonRects[k].Contains(px, py)) return k;
  return -1;
}

uint16_t CSongUI::ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song) {
  // Cleared first, so a press that hits no button cannot leave an earlier one to be acted on at
  // release.
  pressedButton = NoButton;
  if (menuShown) return MenuButtonDown(window, x, y, song);
  const int32_t px = x - originX;
  const int32_t py = y - originY;
  // Stop only counts while playing; it keeps testing so the pads under it still answer.
  if (buttonRects[StopButton].Contains(px, py)) {
    // With the song stopped, a click on Stop ends here and reaches neither buttons nor pads.
    if (!song.IsPlaying()) return CodeNothing;
    DrawButton(window, StopButton, true);
    pressedButton = StopButton;
  }
  const int button = HitButton(px, py, PlayButton);
  if (button >= 0) return PressMainButton(window, button, song);
  return HitPads(px, py);
}

uint16_t CSongUI::PressMainButton(platform::Framebuffer& window, int button, ScreenSong& song) {
  const bool playing = song.IsPlaying();
  // Play is not drawn again and starts nothing while playing; the press is only remembered.
  if (button == PlayButton && playing) {
    pressedButton = PlayButton;  // for a double click that clears the mix
    return CodeNothing;
  }
  // Recording cannot be armed and the menu cannot be opened during a performance; the swap and
  // back buttons still work.
  if (playing && (button == RecordButton || button == MenuButton)) return CodeNothing;
  DrawButton(window, button, true);
  pressedButton = static_cast<int16_t>(button);
  // Armed before CodeStart is returned, so the caller finds the song ready to record when it
  // starts.
  if (button == RecordButton) song.ArmRecording();
  // Play and Record act on the press; the other buttons wait for ButtonUp.
  return button == PlayButton || button == RecordButton ? CodeStart : CodeNothing;
}

// Break and effect pads are tested before the numbered ones and win where they overlap. A pad
// without a picture cannot be hit. The pad is kept in padDown for ReleasePad.
uint16_t CSongUI::HitPads(int32_t px, int32_t py) {
  const Picture& breakPad = controlImages[BreakOnImage];
  if (breakPad && breakPad->HitTest(px, py)) {
    padDown = BreakPad;
    return PadKeyCode(BreakPad);
  }
  const Picture& effectPad = controlImages[EffectOnImage];
  if (effectPad && effectPad->HitTest(px, py)) {
    padDown = EffectPad;
    return PadKeyCode(EffectPad);
  }
  for (int i = 0; i < PadCount; ++i) {
    if (padOnImages[i] && padOnImages[i]->HitTest(px, py)) {
      padDown = static_cast<int16_t>(i);
      return PadKeyCode(i);
    }
  }
  return CodeNothing;
}

uint16_t CSongUI::ButtonUp(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song) {
  if (menuShown) return MenuButtonUp(window, x, y, song);
  switch (pressedButton) {
    case StopButton:
      // Play and Record were left drawn as pressed for the whole performance, so stopping releases
      // them as well.
      DrawButton(window, PlayButton, false);
      DrawButton(window, RecordButton, false);
      DrawButton(window, StopButton, false);
      pressedButton = NoButton;
      return CodeStop;
    case PlayButton:
      return CodeNothing;  // stays pressed for a double click
    case RecordButton:
      pressedButton = NoButton;
      return CodeNothing;
    case MenuButton:
      ShowMenu(window);
      pressedButton = NoButton;
      return CodeNothing;
    case SwapButton:
      ToggleBackground(window);
      // The new background has covered the pressed Play and Record buttons, so they are painted
      // again.
      if (song.IsPlaying()) DrawPerformanceButtons(window, song.IsRecordArmed());
      pressedButton = NoButton;
      return CodeNothing;
    case BackButton:
      pressedButton = NoButton;
      // While playing, Back only stops the song; leaving for the title takes another click once it
      // has stopped.
      if (!song.IsPlaying()) return CmdBackToTitle;
      DrawButton(window, PlayButton, false);
      DrawButton(window, RecordButton, false);
      DrawButton(window, BackButton, false);
      return CodeStop;
    default:
      pressedButton = NoButton;
      return ReleasePad();
  }
}

// Returns the same code as the press did, so the caller has to tell the two apart by the mouse
// event. Clearing padDown makes a second release return nothing.
uint16_t CSongUI::ReleasePad() {
  if (padDown == NoPad) return CodeNothing;
  const uint16_t code = PadKeyCode(padDown);
  padDown = NoPad;
  return code;
}

uint16_t CSongUI::DoubleClick(platform::Framebuffer&, int32_t, int32_t, ScreenSong& song) {
  // Relies on ButtonUp leaving PlayButton in place after the first click of the pair.
  if (pressedButton == PlayButton) {
    song.ClearMixSilently();
    pressedButton = NoButton;
  }
  return CodeNothing;
}

// --- Clicks on the menu screen ---------------------------------------------------------------

uint16_t CSongUI::MenuButtonDown(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song) {
  const int32_t px = x - originX;
  const int32_t py = y - originY;
  // The main buttons are tested with the same rectangles as on the main screen, but from the
  // menu's origin, and before the menu's own buttons.
  const int button = HitButton(px, py, PlayButton);  // stop means nothing here
  if (button >= 0) return PressMenuMainButton(window, button, song);
  const int k = HitMenuButton(px, py);
  if (k >= 0) return PressMenuButton(window, k, song);
  return CodeNothing;
}

uint16_t CSongUI::PressMenuMainButton(platform::Framebuffer& window, int button, ScreenSong& song) {
  if (button == PlayButton || button == RecordButton) {
    const bool record = button == RecordButton;
    // Comes before the buttons are drawn, since its background would cover them. It also clears
    // menuShown, so the release is handled by ButtonUp's main branch. pressedButton stays
    // NoButton, so a double click here does not clear the mix.
    ShowMain(window);
    if (record) DrawButton(window, RecordButton, true);
    DrawButton(window, PlayButton, true);
    if (record) song.ArmRecording();
    return CodeStart;
  }
  DrawButton(window, button, true);
  pressedButton = static_cast<int16_t>(button);
  return CodeNothing;
}

uint16_t CSongUI::PressMenuButton(platform::Framebuffer& window, int k, ScreenSong& song) {
  DrawMenuButton(window, k, true);
  pressedButton = static_cast<int16_t>(MenuButtonBase + k);
  // The demo mix button does its work on the press; the others act in MenuButtonUp.
  if (k != DemoMixButton) return CodeNothing;
  DrawMenuButton(window, k, false);
  pressedButton = NoButton;
  // Without a demo mix the menu stays open and nothing starts.
  if (!song.LoadDemoMix(window)) return CodeNothing;
  ShowMain(window);
  DrawButton(window, PlayButton, true);
  return CodeStart;
}

uint16_t CSongUI::MenuButtonUp(platform::Framebuffer& window, int32_t, int32_t, ScreenSong& song) {
  const int pressed = pressedButton;
  // Cleared before any action, so each path below leaves no button pressed.
  pressedButton = NoButton;
  switch (pressed) {
    // On the menu screen both buttons just close the menu; Back does not lead to the title from
    // here.
    case MenuButton:
    case BackButton:
      ShowMain(window);
      return CodeNothing;
    case SwapButton:
      ShowAlternate(window);
      return CodeNothing;
    case MenuButtonBase + ClearMixButton:
      // Released before the question appears, so the button does not look pressed behind the
      // message box.
      DrawMenuButton(window, ClearMixButton, false);
      song.ClearMixAsk();
      return CodeNothing;
    case MenuButtonBase + OpenMixButton:
      DrawMenuButton(window, OpenMixButton, false);
      return CmdOpenMix;
    case MenuButtonBase + SaveMixButton:
    case MenuButtonBase + SaveMixAsButton:
      return ReleaseSaveButton(window, pressed - MenuButtonBase, song);
    case MenuButtonBase + TempoButton:
      DrawMenuButton(window, TempoButton, false);
      return CmdTempo;
    case MenuButtonBase + EffectsButton:
      DrawMenuButton(window, EffectsButton, false);
      return CmdEffects;
    case MenuButtonBase + CloseMenuButton:
      ShowMain(window);
      return CodeNothing;
    default:
      return CodeNothing;
  }
}

uint16_t CSongUI::ReleaseSaveButton(platform::Framebuffer& window, int k, ScreenSong& song) {
  DrawMenuButton(window, k, false);
  // With no mix to save, the user gets a message and the caller gets no command.
  if (!song.HasMix()) {
    platform::host().MessageBox("Your mix track is empty!", "Dubrel", platform::Buttons::Ok);
    return CodeNothing;
  }
  return k == SaveMixButton ? CmdSaveMix : CmdSaveMixAs;
}
