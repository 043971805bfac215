// The title file as start-up and the return from a song load it, then the title screen
// drawn and used.
#include "app/Shell.h"
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "title/Title.h"

namespace fuzzentry {

namespace {

// Every picture the title can show, each of them from every drawing routine.
void DrawEveryScreen(CTitle& title, platform::Framebuffer& screen) {
  title.PaintTitle(screen);
  title.ShowAlternateScreen(screen);
  title.ShowConfirmScreen(screen);
  title.ShowLoadingImage(screen);
  for (int i = 0; i < CTitle::ButtonCount; ++i) {
    title.DrawButtonPressed(screen, i);
    title.DrawButtonReleased(screen, i);
  }
  for (int i = 0; i < CTitle::ConfirmControlCount; ++i) {
    title.DrawConfirmControlPressed(screen, i);
    title.DrawConfirmControlReleased(screen, i);
  }
  for (int i = 0; i < CTitle::MaxSongs; ++i) {
    title.DrawSongNormal(screen, i);
    title.DrawSongHighlighted(screen, i);
  }
}

// A click in the middle of a rectangle the file gave, relative to the title's origin.
void ClickInside(CTitle& title, platform::Framebuffer& screen, const RECT& r, bool doubleClick) {
  std::string fileName;
  const int32_t x = title.originX + r.left + r.Width() / 2;
  const int32_t y = title.originY + r.top + r.Height() / 2;
  title.ButtonDown(screen, x, y);
  if (doubleClick) title.DoubleClick(screen, x, y);
  title.ButtonUp(screen, fileName, x, y);
}

// The title screen's input as a person gives it: every button, song and control clicked,
// the keys that step through the songs, pick one and leave.
void UseEveryControl(CTitle& title, platform::Framebuffer& screen) {
  title.PaintTitle(screen);
  for (const RECT& r : title.buttonRects) ClickInside(title, screen, r, false);
  for (int i = 0; i < title.songCount && i < CTitle::MaxSongs; ++i) {
    ClickInside(title, screen, title.songRects[i], i % 2 == 1);
  }
  title.ShowConfirmScreen(screen);
  for (const RECT& r : title.confirmControlRects) ClickInside(title, screen, r, false);
  title.PaintTitle(screen);
  std::string fileName;
  for (int key : {platform::VK_DOWN, platform::VK_DOWN, platform::VK_UP, platform::VK_NUMPAD2, platform::VK_LEFT,
                  platform::VK_RETURN, platform::VK_ESCAPE}) {
    title.KeyUp(screen, fileName, key);
  }
}

// One record serves loading and storing, so a loaded title stores as a file that loads
// again and stores the same bytes. Leaves the reloaded title loaded.
std::string CheckRoundTrip() {
  const std::vector<uint8_t> once = StoredBytes(*Shell().title);
  DeleteTitle();
  if (LoadTitle(WriteScratchFile("stored.imc", once.data(), once.size())) != 1) {
    return "a stored title does not load again";
  }
  if (StoredBytes(*Shell().title) != once) return "a stored title stores other bytes once reloaded";
  return {};
}

// A failed load leaves one message box and nothing loaded; a good one no box.
std::string CheckLoadOutcome(int result, const InstalledHost& installed) {
  const size_t boxes = installed.MessageBoxes();
  const ShellState& s = Shell();
  if (result == 1) {
    if (s.title == nullptr) return "LoadTitle gave 1 without a title";
    if (!s.TitlePool.IsReserved()) return "LoadTitle gave 1 without the title pool";
    if (boxes != 0) return "LoadTitle gave 1 after a message box:" + installed.BoxTexts();
    return {};
  }
  if (result != 0) return "LoadTitle gave " + std::to_string(result);
  if (boxes != 1) {
    return "a failed title load showed " + std::to_string(boxes) + " message boxes:" + installed.BoxTexts();
  }
  if (s.title != nullptr || s.TitleLoaded != 0) return "a failed title load left a title";
  if (s.TitlePool.IsReserved()) return "a failed title load kept the title pool";
  return {};
}

}  // namespace

std::string RunTitleFile(const uint8_t* data, size_t size) {
  InstalledHost installed;
  const std::string path = WriteScratchFile("spin.imc", data, size);
  HeapMeter meter;
  const int result = LoadTitle(path);
  std::string broken = CheckHeap(meter, size, PictureBytesPerFileByte, "a title load");
  if (broken.empty()) broken = CheckLoadOutcome(result, installed);
  if (result == 1 && Shell().title != nullptr) {
    if (broken.empty()) broken = CheckRoundTrip();
  }
  if (Shell().title != nullptr) {
    DrawEveryScreen(*Shell().title, installed.host().Screen());
    UseEveryControl(*Shell().title, installed.host().Screen());
  }
  DeleteTitle();
  if (broken.empty() && (Shell().title != nullptr || Shell().TitlePool.IsReserved())) {
    broken = "DeleteTitle left the title or its pool";
  }
  return broken;
}

}  // namespace fuzzentry
