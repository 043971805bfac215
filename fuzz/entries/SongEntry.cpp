// The song file as picking a song on the title screen loads it, then its screens drawn
// and clicked.
#include "app/Shell.h"
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "song/Song.h"

namespace fuzzentry {

namespace {

void DrawEveryScreen(CSong& song, platform::Framebuffer& screen) {
  CSongUI& ui = song.songScreen;
  song.PaintSong(screen);
  ui.ShowAlternate(screen);
  ui.ShowMenu(screen);
  ui.ToggleBackground(screen);
  ui.DrawAllLights(screen);
  ui.UpdateMeter(screen, 64, 0);
  ui.DrawPerformanceButtons(screen, true);
}

// A click in the middle of a rectangle the file gave (relative to the main screen), and
// one on every picture of a pad, on the main and the menu screen.
void ClickInside(CSong& song, platform::Framebuffer& screen, const RECT& r, bool doubleClick) {
  const int32_t x = r.left + r.Width() / 2, y = r.top + r.Height() / 2;
  song.ButtonDown(screen, x, y);
  if (doubleClick) song.DoubleClick(screen, x, y);
  song.ButtonUp(screen, x, y);
}

void ClickEverything(CSong& song, platform::Framebuffer& screen) {
  CSongUI& ui = song.songScreen;
  song.PaintSong(screen);
  for (const auto& pad : ui.padOffImages) {
    if (pad) ClickInside(song, screen, pad->destRect, false);
  }
  for (const RECT& r : ui.buttonRects) ClickInside(song, screen, r, false);
  ui.ShowMenu(screen);
  for (size_t i = 0; i < ui.menuButtonRects.size(); ++i) ClickInside(song, screen, ui.menuButtonRects[i], i % 2 == 1);
}

// One record serves loading and storing, so a loaded song stores as a file that loads
// again and stores the same bytes. Stores the loaded song before it is used, then
// replaces it by the reloaded one.
std::string CheckRoundTrip(const std::vector<uint8_t>& once) {
  DeleteSong();
  if (LoadSong(WriteScratchFile("stored.sng", once.data(), once.size())) != 1) {
    return "a stored song does not load again";
  }
  if (StoredBytes(*Shell().song) != once) return "a stored song stores other bytes once reloaded";
  return {};
}

// A pool that runs out shows its own message before the load's one (CVGlobal::VAlloc).
bool OnlyPoolMessagesBeforeTheLast(const InstalledHost& installed) {
  const auto& boxes = installed.host().Transcript();
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    if (boxes[i].caption != "CVGlobal::VAlloc Error") return false;
  }
  return boxes.empty() || boxes.back().caption == Shell().AppCaption;
}

std::string CheckLoadOutcome(int result, const InstalledHost& installed) {
  const ShellState& s = Shell();
  if (result == 1) {
    if (s.song == nullptr) return "LoadSong gave 1 without a song";
    if (s.song->loadComplete != 1) return "LoadSong gave 1 for a song not read completely";
    if (installed.MessageBoxes() != 0) return "LoadSong gave 1 after a message box:" + installed.BoxTexts();
    return {};
  }
  if (result != 0) return "LoadSong gave " + std::to_string(result);
  if (installed.MessageBoxes() == 0 || !OnlyPoolMessagesBeforeTheLast(installed)) {
    return "a failed song load did not end in one message of its own:" + installed.BoxTexts();
  }
  if (s.song != nullptr || s.SongLoaded != 0) return "a failed song load left a song";
  if (s.SongPool.IsReserved()) return "a failed song load kept the song pool";
  return {};
}

}  // namespace

std::string RunSongFile(const uint8_t* data, size_t size) {
  InstalledHost installed;
  const std::string path = WriteScratchFile("song.sng", data, size);
  HeapMeter meter;
  const int result = LoadSong(path);
  std::string broken = CheckHeap(meter, size, PictureBytesPerFileByte, "a song load");
  if (broken.empty()) broken = CheckLoadOutcome(result, installed);
  if (result == 1 && Shell().song != nullptr) {
    const std::vector<uint8_t> stored = StoredBytes(*Shell().song);
    DrawEveryScreen(*Shell().song, installed.host().Screen());
    ClickEverything(*Shell().song, installed.host().Screen());
    if (broken.empty()) broken = CheckRoundTrip(stored);
  }
  DeleteSong();
  return broken;
}

}  // namespace fuzzentry
