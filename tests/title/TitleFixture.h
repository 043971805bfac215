// A title laid out on a 600 x 400 main screen (origin 20, 40 in a 640 x 480 window),
// every picture one colour of its own so a framebuffer pixel tells which one shows, and
// a host whose CD device answers each command as the test says.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backends/headless/HeadlessHost.h"
#include "title/Title.h"

namespace titlefixture {

constexpr int OriginX = 20;
constexpr int OriginY = 40;

RECT SongRect(int i);
RECT ButtonRect(int i);
RECT ControlRect(int i);
// A spot of the screens that no button, control or song covers.
constexpr int OpenSpotX = 590;
constexpr int OpenSpotY = 390;

enum Look { Normal, Highlighted, Pressed, Released };
uint32_t SongColour(int i, Look look);     // Normal or Highlighted
uint32_t ButtonColour(int i, Look look);   // Pressed or Released
uint32_t ControlColour(int i, Look look);  // Pressed or Released
constexpr uint32_t MainColour = 0x111111, AlternateColour = 0x222222, ConfirmColour = 0x333333,
                   LoadingColour = 0x444444;

std::string SongFile(int i);  // "songs\\songN.sng"

std::unique_ptr<CTitle> MakeTitle(int songs);

// The colour shown at a rectangle given relative to the origin (its top-left pixel).
uint32_t ShownAt(const platform::Framebuffer& fb, const RECT& r);
uint32_t ShownScreen(const platform::Framebuffer& fb);

// Answers CD commands from a table (success for a command it does not list) and keeps
// every command and message box.
class CdHost : public platform::HeadlessHost {
 public:
  void Answer(const std::string& command, uint32_t code, std::string reply = {}) {
    answers_[command] = {code, std::move(reply)};
  }
  uint32_t MciSendString(const std::string& command, std::string& reply) override;
  int MessageBox(const std::string& text, const std::string& caption, platform::Buttons buttons) override;

  std::vector<std::string> commands;
  std::vector<std::pair<std::string, std::string>> boxes;  // text, caption

 private:
  std::map<std::string, std::pair<uint32_t, std::string>> answers_;
};

}  // namespace titlefixture
