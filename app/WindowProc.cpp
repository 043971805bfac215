#include "app/Shell.h"

using namespace platform;

namespace {

void ShowAboutBox() { host().MessageBox("Dubrel", Shell().AppCaption, Buttons::Ok); }

void KeyUp(const Message& m) {
  ShellState& s = Shell();
  int action = MapKeyToAction(s.keys, s.SongLoaded ? s.song : nullptr, static_cast<int>(m.wParam), KeyRelease);
  if (s.TitleShown && s.TitleLoaded == 1 && action == About) ShowAboutBox();
}

void Shutdown() {
  ShellState& s = Shell();
  if (s.video) s.video->Close();
  DeleteTitle();
  host().DestroyMainWindow();
  host().PostQuitMessage(0);
}

}  // namespace

intptr_t MainWindowProc(const Message& m) {
  switch (m.message) {
    case WM_PAINT:
      return 0;
    case WM_CLOSE:
      Shutdown();
      break;
    case WM_KEYUP:
      if (!Shell().VideoPlaying) KeyUp(m);
      break;
    default:
      break;
  }
  return 0;
}
