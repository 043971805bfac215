// The desktop host: an SDL2 window presenting the framebuffer, the keyboard and mouse
// as window messages, the default audio device, the intro video, and message boxes
// and dialogs drawn inside the window.
// Includes no SDL header, so the program's entry can choose it.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace controllers {
class Controllers;
}

namespace platform {

struct SdlOptions {
  int width = 640;             // the framebuffer, shown scaled to the screen
  int height = 480;
  bool windowed = false;       // a resizable window instead of the whole screen
  int windowWidth = 0;         // windowed: the window's first size, the picture scaled
  int windowHeight = 0;        // into it as into a window resized so; 0: a whole scale
  std::string transcriptPath;  // JSON Lines of every message box shown; empty: none
  uint32_t soundBuffer = 0;    // frames the sound device is asked to take at a time; 0: ours
  std::shared_ptr<controllers::Controllers> controllers;  // MIDI controllers; null: none
};

class SdlHost : public Host {
 public:
  explicit SdlHost(SdlOptions options = {});
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;
  // The first write to the transcript that failed; empty while all went out.
  const std::string& OutputError() const;

  bool RegisterWindowClass(WindowProc proc) override;
  bool CreateMainWindow() override;
  void ShowMaximized() override;
  void DestroyMainWindow() override;
  Framebuffer& Screen() override;
  void Invalidate(bool erase) override;
  void UpdateNow() override;
  void SetCursor(Cursor cursor) override;
  // Looks at the program's queue; when it is empty, takes the desktop's events into
  // it, and with none there sleeps about 1 ms, so an idle program keeps no core busy.
  // Drawing done since the last look is shown first (after a paint at once, else at
  // most every 16 ms when the framebuffer changed).
  bool PeekMessage(Message& out) override;
  bool GetMessage(Message& out) override;
  void PostMessage(const Message& message) override;
  void PostQuitMessage(int code) override;
  void WaitBriefly() override;
  // Drawn inside the shown window over its last picture; before the window shows, the
  // desktop's own box.
  int MessageBox(const std::string& text, const std::string& caption, Buttons buttons) override;
  // Drawn inside the shown window; without one, IDCANCEL and false at once.
  int RunDialog(const DialogTemplate& dialog, DialogLogic& logic) override;
  bool FileDialog(const FileDialogRequest& request, std::string& path) override;
  uint32_t TimeGetTime() override;
  uint16_t InstalledMemoryKB() override;
  SoundProbe ProbeSoundCard() override;
  std::unique_ptr<VideoPlayer> OpenVideo(const std::string& file, const Rect& area) override;
  std::unique_ptr<AudioOutput> OpenAudioOutput(int rate) override;
  uint32_t MciSendString(const std::string& command, std::string& reply) override;
  void SongClockChanged(const SongClock& clock) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Kilobytes above the first megabyte for `megabytes` of memory, held at 0xFFFF.
uint16_t KilobytesAboveFirstMegabyte(int megabytes);

}  // namespace platform
