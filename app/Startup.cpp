/*
 * Brings the program from its window to its message loop and owns the one ShellState record that
 * the loaders and commands share. AppMain goes through window, working directory, sound and memory
 * checks, title, intro video and mixer in that order; a missing window, title or mixer ends the
 * run with a message, a missing video does not. MessageLoop then passes messages to MainWindowProc
 * and gives the turns between them to IdleTick. While VideoPlaying is 1, IdleTick just watches for
 * the video's end; after that it drives the song.
 */
#include <string>

#include "app/Shell.h"
#include "app/StartupChecks.h"
#include "mixer/Mixer.h"
#include "song/Song.h"

using namespace platform;

namespace {

std::unique_ptr<ShellState> current = std::make_unique<ShellState>();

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
    // A screen 800 wide gives left 80 and right 720. One 639 wide gives -1 >> 1 = -1, where / 2
    // would give 0.
    area.left = (screen.width - 640) >> 1;  // halved towards minus infinity
    area.top = (screen.height - 480) >> 1;
    area.right = area.left + 640;
    area.bottom = area.top + 480;
    Shell().video = host().OpenVideo(kIntroVideo, area);
    if (Shell().video) {
      Shell().videoEnd = Shell().video->EndPosition();
      Shell().video->Play();
      Shell().VideoPlaying = 1;
      return;
    }
  }
  host().Invalidate(true);
  host().UpdateNow();
}

int MessageLoop() {
  Message m;
  for (;;) {
    // Idle work runs when no message waits. GetMessage returning false ends the loop, and that
    // message's wParam becomes the exit code.
    if (!host().PeekMessage(m)) {
      IdleTick();
      continue;
    }
    if (!host().GetMessage(m)) return static_cast<int>(m.wParam);
    MainWindowProc(m);
  }
}

}  // namespace

bool OpenMixer() {
  MixerFillFirst = 4;
  MixerFillSecond = 12;
  MixerOpen(20, 44100);
  // A code of 256 or below does not stop start-up.
  if (MixerError() > 256) {
    host().MessageBox("Trouble opening Mixer", Shell().AppCaption, Buttons::Ok);
    return false;
  }
  MixerEnableMMX();
  NoteMixerAcceleration(Shell().AppCaption, MixerError());
  MixerOpenDS();
  MixerCloseDS();
  return true;
}

ShellState& Shell() { return *current; }

// The new record is built before the old one is destroyed; references obtained from Shell()
// earlier are dangling afterwards.
void ResetShell() { current = std::make_unique<ShellState>(); }

void NoteMixerAcceleration(std::string& caption, int32_t mixerError) {
  // Joined on without a blank, and once more on each call, so a caption should pass through here
  // once.
  if (mixerError != 2) caption += "(MMX)";
}

std::string ProgramDirectory(const std::string& commandLine, const std::string& argumentText) {
  // With the line "C:\My Games\d.exe -x" and the argument "-x", " -x" is cut off and the result is
  // "C:\My Games\". If the ending did not match, the cut at the first blank would leave "C:\My"
  // and give "C:\".
  const std::string arguments = " " + argumentText;
  const bool endsWithArguments = commandLine.size() >= arguments.size() &&
                                 commandLine.compare(commandLine.size() - arguments.size(), arguments.size(), arguments) == 0;
  const std::string program = endsWithArguments ? commandLine.substr(0, commandLine.size() - arguments.size())
                                                : commandLine.substr(0, commandLine.find(' '));
  // The backslash is kept, so a program in a root folder gives "C:\" and not "C:", which means the
  // drive's current folder.
  size_t slash = program.rfind('\\');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

int AppMain(const std::string& argumentText, const std::string& commandLine) {
  if (!CreateWindow()) return 0;
  if (!argumentText.empty()) {
    std::string dir = ProgramDirectory(commandLine, argumentText);
    if (!dir.empty()) SetCurrentDirectoryName(dir);
  }
  // Noted after the change above and restored after the checks, because the title and video paths
  // are relative to this folder.
  Shell().savedDrive = GetCurrentDrive();
  Shell().savedDirectory = GetCurrentDirectoryName();

  std::string soundText;
  if (!CheckSoundCard(soundText) &&
      host().MessageBox(soundText + kSoundCardQuestion, Shell().AppCaption, Buttons::YesNo) == IDNO) {
    host().DestroyMainWindow();
    return 0;
  }
  CheckMemorySize(Shell().AppCaption);
  SetCurrentDrive(Shell().savedDrive);
  SetCurrentDirectoryName(Shell().savedDirectory);

  if (!FileExists(kTitleFile)) {
    host().MessageBox("Can't Find Title File", Shell().AppCaption, Buttons::Ok);
    return 0;
  }
  if (!LoadTitle(kTitleFile)) {
    host().MessageBox("Error Loading Title File", Shell().AppCaption, Buttons::Ok);
    return 0;
  }
  // Set before the video starts, as StartIntroVideo may repaint at once and IdleTick reads
  // TitleLoaded when the video ends.
  Shell().TitleLoaded = 1;
  Shell().TitleShown = 1;
  StartIntroVideo();
  if (!OpenMixer()) return -1;
  return MessageLoop();
}

int IdleTick() {
  ShellState& s = Shell();
  if (s.VideoPlaying == 1) {
    if (s.video->Position() >= s.videoEnd) {
      s.VideoPlaying = 0;
      s.video->Close();
      if (s.TitleLoaded == 1) {
        s.TitleShown = 1;
      } else if (s.SongLoaded == 1) {
        s.TitleShown = 0;
      }
      host().Invalidate(true);
      host().UpdateNow();
    }
    return 1;
  }
  // An idle turn reaches the song as the action None. If that step throws, PerformSongAction
  // reports it and the loop goes on.
  if (s.SongLoaded && s.TitleShown == 0 && s.song != nullptr) {
    PerformSongAction(*s.song, None, NoTransition, s.AppCaption);
  }
  return 1;
}
