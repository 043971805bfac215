// Modal message boxes on the desktop, and the optional record of every box shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Platform.h"

struct SDL_Window;

namespace platform {

// Shows a modal box over `parent` (may be null) until it is answered; returns IDOK,
// IDYES or IDNO. Texts are the program's Windows-1252. When no box can be shown the
// box goes to stderr and the answer is the default button's (OK or Yes).
int ShowMessageBox(SDL_Window* parent, const std::string& text, const std::string& caption, Buttons buttons);

// JSON Lines, one object per box, in the headless host's transcript shape:
// {"t":ms,"caption":...,"text":...,"buttons":"OK"|"YesNo","answer":"OK"|"Yes"|"No"}.
class MessageBoxTranscript {
 public:
  explicit MessageBoxTranscript(const std::string& path);  // empty path: records nothing
  ~MessageBoxTranscript();
  MessageBoxTranscript(const MessageBoxTranscript&) = delete;
  MessageBoxTranscript& operator=(const MessageBoxTranscript&) = delete;
  void Record(uint32_t t, const std::string& caption, const std::string& text, Buttons buttons, int answer);
  // The first write that failed, with the file's name; empty while all went out.
  const std::string& Error() const { return error_; }

 private:
  void Failed();

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace platform
