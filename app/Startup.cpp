#include <string>

#include "app/Shell.h"
#include "app/StartupChecks.h"
#include "mixer/Mixer.h"

using namespace platform;

namespace {

ShellState state;

constexpr const char* kSoundCardQuestion =
    "\nThere is a problem with your sound card's DirectSound driver.\nDubrel will not be able to run.\n"
    "Do you want to try anyway?";

// Steps 1 to 4: the window. Returns false (after its message) when it cannot be had.
bool CreateWindow() {
  if (!host().RegisterWindowClass(&MainWindowProc)) {
    host().MessageBox("RegisterClass failure", "DUBREL", Buttons::Ok);
    return false;
  }
  if (!host().CreateMainWindow()) {
    host().MessageBox("CreateWindow failure", "DUBREL", Buttons::Ok);
    return false;
  }
  host().ShowMaximized();
  host().UpdateNow();
  return true;
}

// Step 12: the intro video when its file is there and can be played, else the title at once.
void StartIntroVideo() {
  if (FileExists(kIntroVideo)) {
    const Framebuffer& screen = host().Screen();
    Rect area;
    area.left = (screen.width - 640) >> 1;  // halved towards minus infinity
    area.top = (screen.height - 480) >> 1;
    area.right = area.left + 640;
    area.bottom = area.top + 480;
    state.video = host().OpenVideo(kIntroVideo, area);
    if (state.video) {
      state.videoEnd = state.video->EndPosition();
      state.video->Play();
      state.VideoPlaying = 1;
      return;
    }
  }
  host().Invalidate(true);
  host().UpdateNow();
}

// Steps 13 to 15. Returns false when the mixer cannot be opened.
bool OpenMixer() {
  MixerFillFirst = 4;
  MixerFillSecond = 12;
  MixerOpen(20, 44100);
  if (MixerError() > 256) {
    host().MessageBox("Trouble opening Mixer", state.AppCaption, Buttons::Ok);
    return false;
  }
  MixerEnableMMX();
  if (MixerError() != 2) state.AppCaption += "(MMX)";
  MixerOpenDS();
  MixerCloseDS();
  return true;
}

int MessageLoop() {
  Message m;
  for (;;) {
    if (!host().PeekMessage(m)) {
      IdleTick();
      continue;
    }
    if (!host().GetMessage(m)) return static_cast<int>(m.wParam);
    MainWindowProc(m);
  }
}

}  // namespace

ShellState& Shell() { return state; }

void ResetShell() { state = ShellState(); }

std::string ProgramDirectory(const std::string& commandLine) {
  std::string program = commandLine.substr(0, commandLine.find(' '));
  size_t slash = program.rfind('\\');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

int AppMain(const std::string& argumentText, const std::string& commandLine) {
  if (!CreateWindow()) return 0;
  if (!argumentText.empty()) {
    std::string dir = ProgramDirectory(commandLine);
    if (!dir.empty()) SetCurrentDirectoryName(dir);
  }
  state.savedDrive = GetCurrentDrive();
  state.savedDirectory = GetCurrentDirectoryName();

  std::string soundText;
  if (!CheckSoundCard(soundText) &&
      host().MessageBox(soundText + kSoundCardQuestion, state.AppCaption, Buttons::YesNo) == IDNO) {
    host().DestroyMainWindow();
    return 0;
  }
  CheckMemorySize(state.AppCaption);
  SetCurrentDrive(state.savedDrive);
  SetCurrentDirectoryName(state.savedDirectory);

  if (!FileExists(kTitleFile)) {
    host().MessageBox("Can't Find Title File", state.AppCaption, Buttons::Ok);
    return 0;
  }
  if (!LoadTitle(kTitleFile)) {
    host().MessageBox("Error Loading Title File", state.AppCaption, Buttons::Ok);
    return 0;
  }
  state.TitleLoaded = 1;
  state.TitleShown = 1;
  StartIntroVideo();
  if (!OpenMixer()) return -1;
  return MessageLoop();
}

int IdleTick() {
  if (state.VideoPlaying == 1) {
    if (state.video->Position() >= state.videoEnd) {
      state.VideoPlaying = 0;
      state.video->Close();
      if (state.TitleLoaded == 1) {
        state.TitleShown = 1;
      } else if (state.SongLoaded == 1) {
        state.TitleShown = 0;
      }
      host().Invalidate(true);
      host().UpdateNow();
    }
    return 1;
  }
  if (state.SongLoaded && state.TitleShown == 0 && state.song != nullptr) {
    PerformSongAction(*state.song, None, NoTransition, state.AppCaption);
  }
  return 1;
}
