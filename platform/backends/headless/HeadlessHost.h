// The deterministic host: a virtual millisecond clock, input and answers from a session
// script, a transcript of every message box, screenshots to PNG, audio to a WAV file.
// Two runs of one script give the same bytes. Tests construct it directly.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace controllers {
class Controllers;
}

namespace platform {

struct HeadlessOptions {
  std::string script;          // the session script's text (not a path)
  std::string transcriptPath;  // JSON Lines; empty: kept in memory only
  std::string screenshotDir;   // where "screenshot NAME" writes NAME.png
  std::string audioOutPath;    // WAV of everything the sound output played; empty: none
  int width = 640;
  int height = 480;
  uint32_t clockStep = 1;      // virtual ms per idle turn
  // MIDI controllers; null: the built-in map for the script's `midi` lines, no ports.
  // With outside ports open the clock follows real time.
  std::shared_ptr<controllers::Controllers> controllers;
};

inline HeadlessOptions WithScript(std::string script) {
  HeadlessOptions o;
  o.script = std::move(script);
  return o;
}

// One shown message box, as the transcript records it.
struct TranscriptEntry {
  uint32_t t = 0;
  std::string caption;
  std::string text;
  std::string buttons;  // "OK" or "YesNo"
  std::string answer;   // "OK", "Yes" or "No"
};

// A dialog as it was when it closed.
struct DialogRecord {
  uint32_t t = 0;
  std::string caption;
  std::vector<std::pair<int, std::string>> texts;  // item id, text
  int checked = -1;                                // the marked radio button, -1 none
  int result = 0;
};

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options = {});
  ~HeadlessHost() override;

  // Parse errors of the script, one text per bad line ("line 3: ..."); empty when good.
  const std::vector<std::string>& ScriptErrors() const;
  // Adds lines to the script where it has got to, so they apply from now on; false on a
  // bad line (nothing is added then).
  bool AddScript(const std::string& text);
  // The next file dialog chooses `path` as it stands, from where the script has got to:
  // a name with a '#' or a line break in it, which script text cannot carry, included.
  void ChooseFile(const std::string& path);
  const std::vector<TranscriptEntry>& Transcript() const;
  // "cannot write PATH: REASON" for the first write to the transcript, a screenshot or
  // the WAV that failed (the session is then ended with the quit message); empty while
  // every write has succeeded.
  const std::string& OutputError() const;
  // Every command string the CD device received, in order.
  const std::vector<std::string>& MciLog() const;
  const std::vector<DialogRecord>& Dialogs() const;
  void SetTime(uint32_t ms);
  void SetInstalledMemoryKB(uint16_t kb);
  void SetSoundProbe(SoundProbe probe);
  WindowProc Procedure() const;

  bool RegisterWindowClass(WindowProc proc) override;
  bool CreateMainWindow() override;
  void ShowMaximized() override;
  void DestroyMainWindow() override;
  Framebuffer& Screen() override;
  void Invalidate(bool erase) override;
  void UpdateNow() override;
  void SetCursor(Cursor cursor) override;
  bool PeekMessage(Message& out) override;
  bool GetMessage(Message& out) override;
  void PostMessage(const Message& message) override;
  void PostQuitMessage(int code) override;
  void WaitBriefly() override;
  int MessageBox(const std::string& text, const std::string& caption, Buttons buttons) override;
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

}  // namespace platform
