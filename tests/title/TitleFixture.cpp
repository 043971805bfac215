/*
 * Builds a complete CTitle out of one-colour pictures and reads back from a framebuffer which of
 * them is showing. MakeTitle puts the two pictures of a song, button or confirm control on that
 * item's own rectangle, in colours worked out from its index and look, so a test can compare
 * ShownAt with the matching colour function. CdHost plays the CD device from a table that a test
 * fills through Answer before the command is sent.
 */
#include "tests/title/TitleFixture.h"

#include "tests/title/BmpFixtures.h"

namespace titlefixture {
namespace {

// The look goes into the red byte and the index into the low bits: song 2 highlighted is 0x800000
// + 0x010000 + 2 = 0x810002. The bases lie 0x100000 apart and a look adds at most 0x030000, so the
// three kinds cannot share a colour while indexes stay small.
uint32_t Colour(uint32_t base, int i, Look look) { return base + 0x010000u * uint32_t(look) + uint32_t(i); }

CTitle::Picture Solid(const RECT& at, uint32_t rgb) {
  auto picture = std::make_unique<CGraphic>();
  picture->SetBitmapFile(uint16_t(at.left), uint16_t(at.top), SolidBmp(at.Width(), at.Height(), rgb));
  return picture;
}

CTitle::Picture Screen(uint32_t rgb) { return Solid(RECT{0, 0, 600, 400}, rgb); }

}  // namespace

RECT SongRect(int i) { return RECT{10, 10 + 30 * i, 110, 30 + 30 * i}; }
RECT ButtonRect(int i) { return RECT{200 + 50 * i, 350, 240 + 50 * i, 380}; }
RECT ControlRect(int i) { return RECT{200 + 100 * i, 200, 280 + 100 * i, 240}; }

uint32_t SongColour(int i, Look look) { return Colour(0x800000, i, look); }
uint32_t ButtonColour(int i, Look look) { return Colour(0x900000, i, look); }
uint32_t ControlColour(int i, Look look) { return Colour(0xA00000, i, look); }

std::string SongFile(int i) { return "songs\\song" + std::to_string(i) + ".sng"; }

std::unique_ptr<CTitle> MakeTitle(int songs) {
  auto t = std::make_unique<CTitle>();
  t->songCount = uint16_t(songs);
  t->titleName = "Fixture";
  for (int i = 0; i < songs; ++i) {
    t->songRects[i] = SongRect(i);
    t->songFiles[i] = SongFile(i);
    t->songImages[i] = Solid(SongRect(i), SongColour(i, Normal));
    t->songHighlightImages[i] = Solid(SongRect(i), SongColour(i, Highlighted));
  }
  for (int i = 0; i < CTitle::ButtonCount; ++i) {
    t->buttonRects[i] = ButtonRect(i);
    t->buttonPressedImages[i] = Solid(ButtonRect(i), ButtonColour(i, Pressed));
    t->buttonReleasedImages[i] = Solid(ButtonRect(i), ButtonColour(i, Released));
  }
  for (int i = 0; i < CTitle::ConfirmControlCount; ++i) {
    t->confirmControlRects[i] = ControlRect(i);
    t->confirmControlPressedImages[i] = Solid(ControlRect(i), ControlColour(i, Pressed));
    t->confirmControlReleasedImages[i] = Solid(ControlRect(i), ControlColour(i, Released));
  }
  t->mainScreenImage = Screen(MainColour);
  t->alternateScreenImage = Screen(AlternateColour);
  t->confirmScreenImage = Screen(ConfirmColour);
  t->loadingImage = Screen(LoadingColour);
  return t;
}

uint32_t ShownAt(const platform::Framebuffer& fb, const RECT& r) {
  return fb.At(OriginX + r.left, OriginY + r.top) & 0xFFFFFF;
}

// ShownAt reads just left and top, so the zero right and bottom do not matter.
uint32_t ShownScreen(const platform::Framebuffer& fb) { return ShownAt(fb, RECT{OpenSpotX, OpenSpotY, 0, 0}); }

uint32_t CdHost::MciSendString(const std::string& command, std::string& reply) {
  // Recorded before the lookup, so unlisted commands are kept too; for those the reply stays as
  // the caller passed it.
  commands.push_back(command);
  const auto found = answers_.find(command);
  if (found == answers_.end()) return 0;
  reply = found->second.second;
  return found->second.first;
}

int CdHost::MessageBox(const std::string& text, const std::string& caption, platform::Buttons) {
  boxes.emplace_back(text, caption);
  return platform::IDOK;
}

}  // namespace titlefixture
