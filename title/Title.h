// The title screen: the list of up to 20 songs to pick from, seven main-screen buttons,
// an alternate screen, a confirmation screen with two controls, and the CD-audio player
// for the selected song's track. Read from the title file; drawn on paint; driven by
// the window procedure's mouse and key handlers, which end by handing the shell the
// file name of the chosen song.
//
// Every position is relative to the origin, where the main screen was last drawn
// centred. Drawing goes to the window's framebuffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/Object.h"
#include "platform/Platform.h"
#include "title/Graphic.h"

class CTitle : public CObject {
  DECLARE_SERIAL(CTitle)

 public:
  static constexpr int MaxSongs = 20;
  static constexpr int ButtonCount = 7;
  static constexpr int ConfirmControlCount = 2;

  enum Button : int16_t {
    CdStopButton = 0,
    CdPlayButton = 1,
    PreviousSongButton = 2,
    NextSongButton = 3,
    LoadSongButton = 4,
    AlternateScreenButton = 5,
    ConfirmScreenButton = 6,
  };
  enum ConfirmControl : int16_t { QuitControl = 0, ReturnControl = 1 };
  static constexpr int16_t NoControl = -1;

  using Picture = std::unique_ptr<CGraphic>;

  CTitle() = default;
  ~CTitle() override = default;

  // The title file record. More than MaxSongs entries is a bad file: CArchiveException
  // badIndex. Pictures whose bitmaps are bad stay invisible and do not stop loading.
  void Serialize(CArchive& ar) override;
  // The selection the shell kept from the previous title; 0 when not below songCount.
  void RestoreSelection(int kept);

  // --- Drawing ----------------------------------------------------------------------
  // The main screen centred, its position kept as the origin, the selected song
  // highlighted; leaves the alternate and confirmation screens.
  void PaintTitle(platform::Framebuffer& window);
  void ShowAlternateScreen(platform::Framebuffer& window);
  void ShowConfirmScreen(platform::Framebuffer& window);
  void ShowLoadingImage(platform::Framebuffer& window);
  // One picture each at the origin; an index out of range draws nothing.
  void DrawButtonReleased(platform::Framebuffer& window, int i) const;
  void DrawButtonPressed(platform::Framebuffer& window, int i) const;
  void DrawConfirmControlReleased(platform::Framebuffer& window, int i) const;
  void DrawConfirmControlPressed(platform::Framebuffer& window, int i) const;
  void DrawSongNormal(platform::Framebuffer& window, int i) const;
  void DrawSongHighlighted(platform::Framebuffer& window, int i) const;

  // --- Input (window coordinates) ---------------------------------------------------
  void ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y);
  // The second press of a double click; its release follows as a plain ButtonUp.
  void DoubleClick(platform::Framebuffer& window, int32_t x, int32_t y);
  // Non-zero: leave the program. `fileName` is emptied first and receives the file name
  // of a song to load.
  int ButtonUp(platform::Framebuffer& window, std::string& fileName, int32_t x, int32_t y);
  int KeyUp(platform::Framebuffer& window, std::string& fileName, int virtualKey);

  Picture mainScreenImage;
  Picture alternateScreenImage;
  Picture confirmScreenImage;
  Picture loadingImage;
  std::array<Picture, MaxSongs> songImages;
  std::array<Picture, MaxSongs> songHighlightImages;
  std::array<Picture, ButtonCount> buttonPressedImages;
  std::array<Picture, ButtonCount> buttonReleasedImages;
  std::array<RECT, ButtonCount> buttonRects{};
  std::array<Picture, ConfirmControlCount> confirmControlPressedImages;
  std::array<Picture, ConfirmControlCount> confirmControlReleasedImages;
  std::array<RECT, ConfirmControlCount> confirmControlRects{};
  std::array<std::string, MaxSongs> songFiles;
  std::array<RECT, MaxSongs> songRects{};
  uint16_t songCount = 0;
  int32_t selectedSong = 0;
  std::string titleName = "Unnamed";
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t alternateShown = 0;
  int32_t confirmShown = 0;
  int16_t pressedControl = NoControl;
  int32_t cdPlaying = 0;

 private:
  void DrawAtOrigin(platform::Framebuffer& window, const Picture& picture) const;
  void ShowScreen(platform::Framebuffer& window, const Picture& screen);
  bool HasSong(int i) const { return i >= 0 && i < songCount; }

  // Input, in TitleInput.cpp.
  int HitButton(int32_t x, int32_t y) const;
  int HitSong(int32_t x, int32_t y) const;
  bool PressOnConfirmScreen(platform::Framebuffer& window, int32_t x, int32_t y);
  int ReleaseConfirmControl(platform::Framebuffer& window);
  void DoubleClickButton(platform::Framebuffer& window, int button);
  void ReleaseButton(platform::Framebuffer& window, std::string& fileName);
  void ReleaseAlternateButton(platform::Framebuffer& window);
  void StepToPreviousSong(platform::Framebuffer& window);
  void StepToNextSong(platform::Framebuffer& window);
  void LoadSelectedSong(platform::Framebuffer& window, std::string& fileName);
  void ShowConfirmationStoppingCd(platform::Framebuffer& window);

  // The CD-audio device.
  void PlayCd(platform::Framebuffer& window);
  void StopCdButton(platform::Framebuffer& window);
  void StopCd();
};
