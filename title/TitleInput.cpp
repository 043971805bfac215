// The title screen's mouse and key handlers and the CD-audio commands.
#include <cstdio>

#include "title/Title.h"

namespace {

// The device's reply is kept as if it had to fit a fixed buffer of this size, so at most 79
// characters survive.
constexpr size_t ReplyCapacity = 80;  // characters, with the terminator
constexpr const char* CdFailureCaption = "Trouble playing audio.";

// Buttons are tested in this order, so where areas overlap play wins over stop.
constexpr int ButtonHitOrder[] = {CTitle::CdPlayButton,   CTitle::CdStopButton,          CTitle::PreviousSongButton,
                                  CTitle::NextSongButton, CTitle::AlternateScreenButton, CTitle::LoadSongButton,
                                  CTitle::ConfirmScreenButton};

// One command string to the CD-audio device; returns its result code.
uint32_t SendCd(const std::string& command, std::string& reply) {
  reply.clear();
  const uint32_t result = platform::host().MciSendString(command, reply);
  // A reply of 80 characters or more is cut to 79, which leaves one place for the terminator; a
  // shorter one passes unchanged.
  if (reply.size() >= ReplyCapacity) reply.resize(ReplyCapacity - 1);
  return result;
}

// For commands where only the result code matters; the reply text is dropped.
uint32_t SendCd(const std::string& command) {
  std::string reply;
  return SendCd(command, reply);
}

void CdFailureBox(const std::string& text) {
  platform::host().MessageBox(text, CdFailureCaption, platform::Buttons::Ok);
}

// The number counts as a track only while the device is in TMSF format, which PlayCd sets first.
// Song 0 gives "Play CDAudio from 2" and song 19, the last possible, "Play CDAudio from 21", both
// well within the 32 characters.
std::string PlayCommand(int song) {
  char command[32];
  std::snprintf(command, sizeof command, "Play CDAudio from %d", song + 2);  // the first song is track 2
  return command;
}

}  // namespace

// --- Hit tests ---------------------------------------------------------------------------

int CTitle::HitButton(int32_t x, int32_t y) const {
  // The loop value is the button's own number, not its place in the order, so the result can index
  // the pictures and rectangles directly.
  for (int i : ButtonHitOrder) {
    if (buttonRects[i].Contains(x, y)) return i;
  }
  return NoControl;
}

// Only the first songCount rectangles count. Where two overlap, the lower index wins.
int CTitle::HitSong(int32_t x, int32_t y) const {
  for (int i = 0; i < songCount; ++i) {
    if (songRects[i].Contains(x, y)) return i;
  }
  return NoControl;
}

// --- Mouse ---------------------------------------------------------------------------------

void CTitle::ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y) {
  // The rectangles are stored relative to the origin, so the window position is shifted before any
  // hit test.
  x -= originX;
  y -= originY;
  if (PressOnConfirmScreen(window, x, y)) return;
  if (const int button = HitButton(x, y); button != NoControl) {
    DrawButtonPressed(window, button);
    // Remembered for ButtonUp, which ignores its own coordinates and acts on this value.
    pressedControl = static_cast<int16_t>(button);
    return;
  }
  if (const int song = HitSong(x, y); song != NoControl) {
    // The old song is drawn normal before the new one is highlighted. Pressing the song already
    // selected therefore still ends with it highlighted.
    DrawSongNormal(window, selectedSong);
    selectedSong = song;
    DrawSongHighlighted(window, song);
  }
  // A press on a song or on empty space leaves nothing for the release to do, so a single click
  // selects a song without loading it.
  pressedControl = NoControl;
}

// On the confirmation screen only its controls take a press or a double click.
bool CTitle::PressOnConfirmScreen(platform::Framebuffer& window, int32_t x, int32_t y) {
  if (!confirmShown) return false;
  pressedControl = NoControl;
  for (int i = 0; i < ConfirmControlCount; ++i) {
    if (confirmControlRects[i].Contains(x, y)) {
      DrawConfirmControlPressed(window, i);
      pressedControl = static_cast<int16_t>(i);
    }
  }
  // True even when no control was hit: the press is used up here and never reaches the buttons or
  // songs of the screen beneath.
  return true;
}

void CTitle::DoubleClick(platform::Framebuffer& window, int32_t x, int32_t y) {
  x -= originX;
  y -= originY;
  if (PressOnConfirmScreen(window, x, y)) return;
  if (const int button = HitButton(x, y); button != NoControl) {
    DoubleClickButton(window, button);
    return;
  }
  // The release of a double click on a song loads it.
  pressedControl = HitSong(x, y) != NoControl ? int16_t{LoadSongButton} : NoControl;
}

// The button is recorded first, so the ButtonUp that follows still acts on it. Play and stop only
// change their pictures here, and their CD commands wait for that release. The step buttons move
// the selection at once and again on release.
void CTitle::DoubleClickButton(platform::Framebuffer& window, int button) {
  pressedControl = static_cast<int16_t>(button);
  switch (button) {
    case CdPlayButton:
      DrawButtonReleased(window, CdStopButton);
      DrawButtonPressed(window, CdPlayButton);
      break;
    case CdStopButton:
      DrawButtonReleased(window, CdPlayButton);
      DrawButtonPressed(window, CdStopButton);
      break;
    case PreviousSongButton:
      DrawButtonPressed(window, button);
      StepToPreviousSong(window);
      break;
    case NextSongButton:
      DrawButtonPressed(window, button);
      StepToNextSong(window);
      break;
    case AlternateScreenButton:
      // Switches now; the release that follows does nothing more.
      if (alternateShown) {
        DrawButtonReleased(window, button);
        PaintTitle(window);
      } else {
        DrawButtonPressed(window, button);
        ShowAlternateScreen(window);
      }
      pressedControl = NoControl;
      break;
    default:
      DrawButtonPressed(window, button);
      break;
  }
}

int CTitle::ButtonUp(platform::Framebuffer& window, std::string& fileName, int32_t x, int32_t y) {
  (void)x;  // a release acts on what the press or double click hit
  (void)y;
  fileName.clear();
  // This test must come before ReleaseButton, because pressedControl has two meanings. On the
  // confirmation screen 0 is QuitControl and 1 is ReturnControl; elsewhere the same values are the
  // stop and play buttons.
  if (confirmShown) return ReleaseConfirmControl(window);
  ReleaseButton(window, fileName);
  return 0;
}

int CTitle::ReleaseConfirmControl(platform::Framebuffer& window) {
  // On this screen pressedControl can still hold a main-screen number, such as 6 from the button
  // that opened it. Such an index draws nothing and matches neither control below, so the release
  // just returns 0.
  if (pressedControl != NoControl) DrawConfirmControlReleased(window, pressedControl);
  if (pressedControl == QuitControl) {
    pressedControl = NoControl;
    return 1;
  }
  if (pressedControl == ReturnControl) PaintTitle(window);
  pressedControl = NoControl;
  return 0;
}

void CTitle::ReleaseButton(platform::Framebuffer& window, std::string& fileName) {
  switch (pressedControl) {
    case CdStopButton:
      StopCdButton(window);
      break;
    case CdPlayButton:
      PlayCd(window);
      break;
    case PreviousSongButton:
      StepToPreviousSong(window);
      DrawButtonReleased(window, PreviousSongButton);
      break;
    case NextSongButton:
      StepToNextSong(window);
      DrawButtonReleased(window, NextSongButton);
      break;
    case LoadSongButton:
      // The one case that can fill fileName; after every other release it stays empty, as ButtonUp
      // left it.
      LoadSelectedSong(window, fileName);
      break;
    case AlternateScreenButton:
      ReleaseAlternateButton(window);
      break;
    case ConfirmScreenButton:
      ShowConfirmationStoppingCd(window);
      break;
    default:
      break;
  }
}

void CTitle::ReleaseAlternateButton(platform::Framebuffer& window) {
  if (alternateShown) {
    PaintTitle(window);
  } else {
    ShowAlternateScreen(window);
    // PaintTitle highlights the selected song itself, but after the alternate screen is shown it
    // has to be drawn here.
    DrawSongHighlighted(window, selectedSong);
  }
  // The screen just drawn covers the buttons, so the pressed look of play is put back while the CD
  // is playing.
  if (cdPlaying) DrawButtonPressed(window, CdPlayButton);
  pressedControl = NoControl;
  DrawButtonReleased(window, AlternateScreenButton);
}

// --- Keys --------------------------------------------------------------------------------

int CTitle::KeyUp(platform::Framebuffer& window, std::string& fileName, int virtualKey) {
  fileName.clear();
  // With the confirmation screen up, Escape leaves the program and every other key is ignored.
  if (confirmShown) return virtualKey == platform::VK_ESCAPE ? 1 : 0;
  switch (virtualKey) {
    case platform::VK_RETURN:
      // The key takes the path of a released load button, and ReleaseButton chooses its action by
      // pressedControl.
      pressedControl = LoadSongButton;
      ReleaseButton(window, fileName);
      break;
    case platform::VK_ESCAPE:
      ShowConfirmationStoppingCd(window);
      break;
    case platform::VK_LEFT:
    case platform::VK_UP:
    case platform::VK_NUMPAD4:
    case platform::VK_NUMPAD8:
      StepToPreviousSong(window);
      DrawButtonReleased(window, PreviousSongButton);
      break;
    case platform::VK_RIGHT:
    case platform::VK_DOWN:
    case platform::VK_NUMPAD2:
    case platform::VK_NUMPAD6:
      StepToNextSong(window);
      DrawButtonReleased(window, NextSongButton);
      break;
    default:
      break;
  }
  return 0;
}

// --- Selection and loading -----------------------------------------------------------------

// With no song entries the steps and loading do nothing.
void CTitle::StepToPreviousSong(platform::Framebuffer& window) {
  if (songCount == 0) return;
  DrawSongNormal(window, selectedSong);
  --selectedSong;
  // selectedSong is signed, so stepping back from 0 gives -1, which HasSong refuses. With 5 songs
  // the selection then wraps to 4.
  if (!HasSong(selectedSong)) selectedSong = songCount - 1;
  DrawSongHighlighted(window, selectedSong);
}

void CTitle::StepToNextSong(platform::Framebuffer& window) {
  if (songCount == 0) return;
  DrawSongNormal(window, selectedSong);
  ++selectedSong;
  // With 5 songs, stepping on from 4 gives 5, which is out of range and wraps to 0.
  if (!HasSong(selectedSong)) selectedSong = 0;
  DrawSongHighlighted(window, selectedSong);
}

void CTitle::LoadSelectedSong(platform::Framebuffer& window, std::string& fileName) {
  DrawButtonReleased(window, CdStopButton);
  DrawButtonReleased(window, LoadSongButton);
  // With no valid selection fileName stays empty, the CD plays on and no loading picture appears;
  // only the two buttons have been redrawn.
  if (!HasSong(selectedSong)) return;
  if (cdPlaying) StopCd();
  fileName = songFiles[selectedSong];
  ShowLoadingImage(window);
}

void CTitle::ShowConfirmationStoppingCd(platform::Framebuffer& window) {
  if (cdPlaying) StopCd();
  ShowConfirmScreen(window);
}

// --- CD audio --------------------------------------------------------------------------------

void CTitle::PlayCd(platform::Framebuffer& window) {
  const uint32_t opened = SendCd("Open CDAudio");
  const char* failure = nullptr;
  if (opened != 0 && opened != platform::MciDeviceOpen) {
    failure = "No CD in player?";
  } else if (SendCd("Set CDAudio Time Format TMSF") != 0) {
    // The format has to be set before playing, or the number in the play command would not be read
    // as a track.
    failure = "Can't set TMSF Time Format.";
  } else if (SendCd(PlayCommand(selectedSong)) != 0) {
    failure = "Can't play the requested track.";
  }
  if (failure) {
    CdFailureBox(failure);
    DrawButtonReleased(window, CdPlayButton);
    cdPlaying = 0;
    return;
  }
  cdPlaying = 1;  // button 1 stays drawn pressed
}

void CTitle::StopCdButton(platform::Framebuffer& window) {
  DrawButtonReleased(window, CdPlayButton);
  DrawButtonReleased(window, CdStopButton);
  if (cdPlaying) {
    std::string reply;
    // Stop goes before close. On a failure the device's own reply is shown and the method returns
    // with cdPlaying still set, so another press of the button tries again.
    for (const char* command : {"Stop CDAudio", "Close CDAudio"}) {
      if (SendCd(command, reply) != 0) {
        CdFailureBox(reply);
        return;
      }
    }
  }
  cdPlaying = 0;
}

// The sequence before loading a song or leaving: results ignored.
void CTitle::StopCd() {
  SendCd("Open CDAudio");
  SendCd("Stop CDAudio");
  SendCd("Close CDAudio");
  cdPlaying = 0;
}
