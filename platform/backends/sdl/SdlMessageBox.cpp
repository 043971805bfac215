/*
 * Asks the user through SDL's own message box and, separately, writes answered boxes to a
 * transcript file. ShowMessageBox blocks until there is an answer and does not record it; the
 * caller passes that answer to MessageBoxTranscript::Record. Transcript failures never interrupt
 * the program: the first one is kept as text for Error().
 */
#include "platform/backends/sdl/SdlMessageBox.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>

#include "platform/backends/sdl/SdlModal.h"

namespace platform {

namespace {

int DefaultAnswer(Buttons buttons) { return buttons == Buttons::YesNo ? IDYES : IDOK; }

const char* AnswerName(int answer) { return answer == IDYES ? "Yes" : answer == IDNO ? "No" : "OK"; }

// JSON string of Windows-1252 text: UTF-8, with quotes, backslashes and controls escaped.
std::string Quoted(const std::string& text) {
  std::string out(1, '"');
  // Read as unsigned, UTF-8 bytes from 0x80 up pass through unchanged; as negative chars they
  // would fall under the control test below.
  for (unsigned char c : Cp1252ToUtf8(text)) {
    const char* named = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    if (named != nullptr) {
      out += named;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + '"';
}

}  // namespace

int ShowMessageBox(SDL_Window* parent, const std::string& text, const std::string& caption, Buttons buttons) {
  const SDL_MessageBoxButtonData ok[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"}};
  const SDL_MessageBoxButtonData yesNo[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
                                            {0, IDNO, "No"}};
  const bool askYesNo = buttons == Buttons::YesNo;
  // The box keeps only pointers into title and body, so both strings must outlive the SDL call.
  const std::string title = Cp1252ToUtf8(caption);
  const std::string body = BoxText(text);
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = parent;
  box.title = title.c_str();
  box.message = body.c_str();
  box.numbuttons = askYesNo ? 2 : 1;
  box.buttons = askYesNo ? yesNo : ok;
  // SDL reports a box closed without a button as -1, which none of the button ids may equal.
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    std::fprintf(stderr, "dubrel: %s: %s\n(no message box: %s)\n", title.c_str(), body.c_str(), SDL_GetError());
    return DefaultAnswer(buttons);
  }
  // Closed without a button: a Yes/No box has no way out but its buttons, so it is No.
  if (pressed < 0) return askYesNo ? IDNO : IDOK;
  return pressed;
}

MessageBoxTranscript::MessageBoxTranscript(const std::string& path) : path_(path) {
  if (path.empty()) return;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) Failed();
}

MessageBoxTranscript::~MessageBoxTranscript() {
  if (file_ != nullptr) std::fclose(file_);
}

// Reads errno, so call it straight after the failing operation. Later failures do not replace the
// first.
void MessageBoxTranscript::Failed() {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno);
}

void MessageBoxTranscript::Record(uint32_t t, const std::string& caption, const std::string& text, Buttons buttons,
                                  int answer) {
  // Also the path taken after a failed open, whose error is already kept.
  if (file_ == nullptr) return;
  std::fprintf(file_, "{\"t\":%u,\"caption\":%s,\"text\":%s,\"buttons\":\"%s\",\"answer\":\"%s\"}\n", t,
               Quoted(caption).c_str(), Quoted(text).c_str(), buttons == Buttons::YesNo ? "YesNo" : "OK",
               AnswerName(answer));
  // Flushing each line keeps earlier boxes on record if the program ends abruptly, and brings out
  // write errors that buffering would hide.
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) Failed();
}

}  // namespace platform
