// The song screen: the song's artwork, its main, alternate and menu screens, the lights
// of the sixteen pads and four controls, the two-column level meter, and the hit tests
// that turn clicks into key or command codes for the shell.
//
// A click never acts on the performance itself: it returns a virtual-key code the shell
// posts as a key press or release, a command code (CmdTempo ... CmdBackToTitle), or 26
// for nothing. Only the menu's mix operations and the screen changes happen inside the
// click handling. Every image is drawn at its stored position moved by the origin, where
// the main background was last drawn centred.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/Object.h"
#include "platform/Platform.h"
#include "title/Graphic.h"

// What the screen needs of its song: the playing flag, the record bit of the mix flags,
// and the mix operations of the menu.
class ScreenSong {
 public:
  virtual ~ScreenSong() = default;
  virtual bool IsPlaying() const = 0;
  virtual bool IsRecordArmed() const = 0;  // `MixRecord` is set
  virtual void ArmRecording() = 0;         // sets `MixRecord`
  virtual bool HasMix() const = 0;
  virtual void ClearMixAsk() = 0;
  virtual void ClearMixSilently() = 0;
  // True when the demo mix became the mix.
  virtual bool LoadDemoMix(platform::Framebuffer& window) = 0;
};

class CSongUI : public CObject {
  DECLARE_SERIAL(CSongUI)

 public:
  static constexpr int PadCount = 16;
  static constexpr int ControlCount = 4;
  static constexpr int MeterSegments = 10;
  static constexpr int ButtonCount = 6;
  static constexpr int MenuButtonCount = 8;

  // Pad lights.
  static constexpr int16_t LightLit = 1;
  static constexpr int16_t LightLatched = 2;
  static constexpr int16_t LightDark = 3;
  // Indices of controlLights.
  enum ControlLight : int { EffectLight = 0, BankLight = 1, BreakLight = 2, LatchLight = 3 };
  // padDown beyond the sixteen pads.
  static constexpr int16_t BreakPad = 16;
  static constexpr int16_t EffectPad = 17;
  static constexpr int16_t NoPad = 99;
  static constexpr int16_t NoButton = -1;
  // Results of the hit tests besides the pad keys and the commands.
  static constexpr uint16_t CodeNothing = 26;
  static constexpr uint16_t CodeStart = 13;  // Enter
  static constexpr uint16_t CodeStop = 27;   // Esc

  using Picture = std::unique_ptr<CGraphic>;
  template <size_t N>
  using Pictures = std::array<Picture, N>;

  CSongUI() = default;
  ~CSongUI() override;  // deletes every image it holds
  CSongUI(const CSongUI&) = delete;
  CSongUI& operator=(const CSongUI&) = delete;

  // The virtual-key code of pad 0 to 15, the break pad (16) or the effect pad (17).
  static uint16_t PadKeyCode(int pad);

  // Draws every piece of artwork once, then the main background over it; sets the origin.
  void DrawEverything(platform::Framebuffer& window);
  void ShowMain(platform::Framebuffer& window);
  void ShowAlternate(platform::Framebuffer& window);
  void ShowMenu(platform::Framebuffer& window);

  // All pads dark, all controls off, also the previous lights.
  void ResetLights();
  // The song's 16 pad indicators, then its effect, bank, break and latch indicators.
  void TakeIndicators(std::span<const int16_t, PadCount + ControlCount> indicators);
  void DrawChangedLights(platform::Framebuffer& window);
  void DrawAllLights(platform::Framebuffer& window);

  // Once per engine tick: the sounding voices and the position within the beat.
  void UpdateMeter(platform::Framebuffer& window, int32_t voices, int32_t beatPosition);
  void SetMeterConstants(int16_t accent, double decay);

  // Main <-> alternate background (main button 4 and the ToggleScreen action).
  void ToggleBackground(platform::Framebuffer& window);
  // Play pressed, and record pressed when armed: how the buttons look during a performance.
  void DrawPerformanceButtons(platform::Framebuffer& window, bool recordArmed) const;

  void DrawButton(platform::Framebuffer& window, int button, bool pressed) const;
  void DrawMenuButton(platform::Framebuffer& window, int button, bool pressed) const;

  // x and y are the window's client coordinates.
  uint16_t ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song);
  uint16_t ButtonUp(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song);
  uint16_t DoubleClick(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song);
  uint16_t MenuButtonDown(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song);
  uint16_t MenuButtonUp(platform::Framebuffer& window, int32_t x, int32_t y, ScreenSong& song);

  std::array<int16_t, PadCount> padLights{LightDark, LightDark, LightDark, LightDark, LightDark, LightDark,
                                          LightDark, LightDark, LightDark, LightDark, LightDark, LightDark,
                                          LightDark, LightDark, LightDark, LightDark};
  std::array<int16_t, ControlCount> controlLights{};
  std::array<int16_t, PadCount> prevPadLights = padLights;
  std::array<int16_t, ControlCount> prevControlLights{};
  int32_t originX = 0;
  int32_t originY = 0;
  int16_t beatLength = 480;
  std::array<int32_t, MeterSegments> segmentLit{};  // segmentLit[k - 1]: segment k
  double meterValue = 0.0;
  int16_t padDown = NoPad;
  Pictures<3> backgrounds;  // main, alternate, menu
  Pictures<PadCount> padOnImages;
  Pictures<PadCount> padOffImages;
  Pictures<PadCount> padLatchedImages;
  Pictures<PadCount> padEffectImages;
  Pictures<PadCount> padBreakImages;
  Pictures<10> controlImages;
  Pictures<2 * MeterSegments> meterOnImages;
  Pictures<2 * MeterSegments> meterOffImages;
  Pictures<ButtonCount> buttonDownImages;
  Pictures<ButtonCount> buttonUpImages;
  std::array<RECT, ButtonCount> buttonRects{};
  Pictures<MenuButtonCount> menuButtonDownImages;
  Pictures<MenuButtonCount> menuButtonUpImages;
  std::array<RECT, MenuButtonCount> menuButtonRects{};
  int32_t altShown = 0;
  int32_t menuShown = 0;
  int16_t pressedButton = NoButton;  // 0 to 5 a main button, 6 to 13 menu button 0 to 7
  int16_t accentWindow = 10;
  double meterDecay = 0.995;

 private:
  static constexpr int MenuButtonBase = ButtonCount;  // pressedButton of menu button 0

  // Draws at the stored position moved by the origin; a missing image draws nothing.
  void Place(platform::Framebuffer& window, const Picture& picture) const;
  void DrawMainCentred(platform::Framebuffer& window);
  void ClearMeter();

  static int16_t LightOf(int16_t indicator);
  void DrawLights(platform::Framebuffer& window, bool changedOnly);
  void DrawPadLight(platform::Framebuffer& window, int pad) const;
  // The effect and the break: their control image, and while on the pads' look for it.
  void DrawOverlayBlock(platform::Framebuffer& window, int16_t light, int onImage, int offImage,
                        const Pictures<PadCount>& look) const;
  void DrawBankBlock(platform::Framebuffer& window) const;
  void DrawLatchBlock(platform::Framebuffer& window) const;
  // Every pad that is lit or latched, in `look`.
  void DrawLitPadsAs(platform::Framebuffer& window, const Pictures<PadCount>& look) const;
  // Every pad that is lit or latched, in its on or latched look.
  void DrawLitPadsPlain(platform::Framebuffer& window) const;

  int32_t MeterLevel(int32_t voices, int32_t beatPosition);
  void DrawMeter(platform::Framebuffer& window, int32_t level);

  // The first main button whose rectangle holds (px, py), from `first` on; -1 for none.
  int HitButton(int32_t px, int32_t py, int first) const;
  int HitMenuButton(int32_t px, int32_t py) const;
  uint16_t PressMainButton(platform::Framebuffer& window, int button, ScreenSong& song);
  uint16_t HitPads(int32_t px, int32_t py);
  uint16_t ReleasePad();
  uint16_t PressMenuMainButton(platform::Framebuffer& window, int button, ScreenSong& song);
  uint16_t PressMenuButton(platform::Framebuffer& window, int k, ScreenSong& song);
  uint16_t ReleaseSaveButton(platform::Framebuffer& window, int k, ScreenSong& song);
};
