#include "platform/backends/sdl/SdlHost.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlInput.h"
#include "platform/backends/sdl/SdlMessageBox.h"
#include "platform/backends/sdl/SdlModal.h"
#include "platform/backends/sdl/SdlWindow.h"
#include "platform/controllers/Controllers.h"
#include "platform/media/cdaudio/CdAudio.h"
#include "platform/media/video/FfmpegVideo.h"
#include "platform/media/video/VideoCover.h"

namespace platform {

namespace {

// How often drawing done outside a paint (lights, hit feedback) is looked for.
constexpr uint32_t kChangeCheckMs = 16;

// A render node is what a GPU driver offers; without one, OpenGL is Mesa's software
// rasteriser, which costs some 60 MB of code and buffers to show what SDL's own software
// renderer shows as well. The environment's SDL_RENDER_DRIVER and
// SDL_FRAMEBUFFER_ACCELERATION still win over these hints.
bool HasRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void PrepareVideo() {
  if (!HasRenderNode()) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // no OpenGL probe for the window's surface
  }
  // A full-screen window that gives way to a message box must not minimise.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The click that brings the window forward is a click too, as the program expects.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
  SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
  SDL_StopTextInput();
}

// SDL falls back to drawing nowhere when no display is reachable; that counts as no
// display unless SDL_VIDEODRIVER asked for it.
bool StartVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const std::string driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((driver == "offscreen" || driver == "dummy") && (requested == nullptr || *requested == '\0')) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetError("no desktop to show a window on");
    return false;
  }
  PrepareVideo();
  return true;
}

}  // namespace

struct SdlHost::Impl {
  SdlOptions options;
  WindowProc proc = nullptr;
  Framebuffer screen;
  SdlWindow window;
  SdlInput input;
  MessageBoxTranscript transcript;
  bool videoStarted = false;
  bool paintPending = false;
  bool paintTaken = false;  // a paint message went out: present before the next look
  uint32_t lastChangeCheck = 0;
  // Posted messages come before the desktop's input, as on the system the program knows.
  std::deque<Message> posted;
  std::deque<Message> inputQueue;
  VideoCover videoCover;  // a click inside a playing video goes to the video

  explicit Impl(SdlOptions o) : options(std::move(o)), transcript(options.transcriptPath) {
    screen.Resize(options.width, options.height);
  }

  void QueueClose() {
    auto isClose = [](const Message& m) { return m.message == WM_CLOSE; };
    if (window.Exists() && std::none_of(posted.begin(), posted.end(), isClose)) posted.push_back({WM_CLOSE, 0, 0});
  }

  void Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return QueueClose();
    if (event.type == SDL_WINDOWEVENT) return HandleWindowEvent(event.window);
    if (!window.Exists()) return;
    const size_t before = inputQueue.size();
    const bool close = input.Translate(event, window.PictureInWindow(screen), screen, inputQueue);
    inputQueue.erase(std::remove_if(inputQueue.begin() + static_cast<long>(before), inputQueue.end(),
                                    [this](const Message& m) { return videoCover.Takes(m); }),
                     inputQueue.end());
    if (close) QueueClose();
  }

  void HandleWindowEvent(const SDL_WindowEvent& e) {
    if (e.windowID != window.Id()) return;
    if (e.event == SDL_WINDOWEVENT_CLOSE) QueueClose();
    if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED) window.KeepOnScreen();
    // The framebuffer still holds the picture: showing it again needs no paint.
    if (e.event == SDL_WINDOWEVENT_EXPOSED || e.event == SDL_WINDOWEVENT_SIZE_CHANGED) window.Present(screen);
  }

  // Takes what the desktop has; with nothing there, sleeps `idleMs` (one look at the
  // desktop per idle turn costs less than waiting on it, which looks twice).
  void Pump(uint32_t idleMs) {
    SDL_Event event;
    bool got = false;
    if (options.controllers) {  // the controllers' keys join the keyboard's
      options.controllers->Service(SDL_GetTicks(), [&](const Message& m) {
        if (window.Exists()) inputQueue.push_back(m);
        got = true;
      });
    }
    while (videoStarted && SDL_PollEvent(&event)) {
      Handle(event);
      got = true;
    }
    if (!got && idleMs > 0) SDL_Delay(idleMs);
  }

  void PresentWhatChanged() {
    if (paintTaken) {
      paintTaken = false;
      window.Present(screen);
      lastChangeCheck = SDL_GetTicks();
      return;
    }
    const uint32_t now = SDL_GetTicks();
    if (now - lastChangeCheck < kChangeCheckMs) return;
    lastChangeCheck = now;
    window.PresentIfChanged(screen);
  }

  bool PaintWaits() const { return paintPending && window.Exists(); }

  bool Front(Message& out) const {
    if (!posted.empty()) out = posted.front();
    else if (!inputQueue.empty()) out = inputQueue.front();
    else if (PaintWaits()) out = {WM_PAINT, 0, 0};
    else return false;
    return true;
  }

  bool Take(Message& out) {
    if (!Front(out)) return false;
    if (!posted.empty()) posted.pop_front();
    else if (!inputQueue.empty()) inputQueue.pop_front();
    else {
      paintPending = false;  // taking the paint message validates the window
      paintTaken = true;
    }
    return true;
  }
};

SdlHost::SdlHost(SdlOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // SIGINT and SIGTERM end the program at once, even while a message box is up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// SDL's video side stays up for the rest of the process: shutting it down unloads the
// display and GL libraries, whose never-freed start-up allocations would then count
// as leaks, and the process ends right after the host anyway.
SdlHost::~SdlHost() { impl_->window.Destroy(); }

const std::string& SdlHost::OutputError() const { return impl_->transcript.Error(); }

bool SdlHost::RegisterWindowClass(WindowProc proc) {
  impl_->proc = proc;
  return proc != nullptr;
}

bool SdlHost::CreateMainWindow() {
  if (impl_->proc == nullptr) return false;
  if (!impl_->videoStarted && !StartVideo()) {
    std::fprintf(stderr, "dubrel: no display: %s (--headless runs without one)\n", SDL_GetError());
    return false;
  }
  impl_->videoStarted = true;
  const SdlOptions& o = impl_->options;
  return impl_->window.Create(impl_->screen.width, impl_->screen.height, o.windowed, o.windowWidth, o.windowHeight);
}

void SdlHost::ShowMaximized() {
  impl_->window.Show();
  impl_->window.Present(impl_->screen);
}

void SdlHost::DestroyMainWindow() {
  impl_->window.Destroy();
  impl_->input.Reset();
  impl_->paintPending = false;
  impl_->paintTaken = false;
}

Framebuffer& SdlHost::Screen() { return impl_->screen; }

void SdlHost::Invalidate(bool erase) {
  if (erase) impl_->screen.Resize(impl_->screen.width, impl_->screen.height);
  impl_->paintPending = true;
}

void SdlHost::UpdateNow() {
  if (!impl_->PaintWaits()) return;
  impl_->paintPending = false;
  impl_->proc({WM_PAINT, 0, 0});
  impl_->window.Present(impl_->screen);
}

void SdlHost::SetCursor(Cursor cursor) { impl_->window.SetCursor(cursor); }

// What waits in the queue is looked at first; the desktop's events are taken (with
// the short wait) only when the queue is empty, so an idle turn costs one pump.
bool SdlHost::PeekMessage(Message& out) {
  impl_->PresentWhatChanged();
  if (impl_->Front(out)) return true;
  impl_->Pump(1);
  if (impl_->Front(out)) return true;
  ServiceCdAudio();  // a playing CD track is fed on the idle turns
  return false;
}

bool SdlHost::GetMessage(Message& out) {
  impl_->PresentWhatChanged();
  impl_->Pump(0);
  while (!impl_->Take(out)) {
    if (!impl_->window.Exists()) {  // nothing can ever arrive
      out = {WM_QUIT, 0, 0};
      return false;
    }
    impl_->Pump(10);
  }
  return out.message != WM_QUIT;
}

void SdlHost::PostMessage(const Message& message) { impl_->posted.push_back(message); }

void SdlHost::PostQuitMessage(int code) { impl_->posted.push_back({WM_QUIT, static_cast<uint32_t>(code), 0}); }

void SdlHost::WaitBriefly() { SDL_Delay(1); }

// Each box blocks this thread in its own event loop, so the program's ticks stop until
// it is answered.
int SdlHost::MessageBox(const std::string& text, const std::string& caption, Buttons buttons) {
  const uint32_t shownAt = TimeGetTime();
  int answer = 0;
  if (impl_->window.IsShown()) {
    answer = RunImGuiMessageBox({impl_->window, impl_->screen}, text, caption, buttons);
  } else {
    answer = ShowMessageBox(nullptr, text, caption, buttons);
  }
  impl_->transcript.Record(shownAt, caption, text, buttons, answer);
  return answer;
}

int SdlHost::RunDialog(const DialogTemplate& dialog, DialogLogic& logic) {
  if (!impl_->window.IsShown()) return IDCANCEL;
  return RunImGuiDialog({impl_->window, impl_->screen}, dialog, logic);
}

bool SdlHost::FileDialog(const FileDialogRequest& request, std::string& path) {
  if (!impl_->window.IsShown()) return false;
  return RunImGuiFileDialog({impl_->window, impl_->screen}, request, path);
}

uint32_t SdlHost::TimeGetTime() { return SDL_GetTicks(); }

void SdlHost::SongClockChanged(const SongClock& clock) {
  if (impl_->options.controllers) impl_->options.controllers->SongClockChanged(clock);
}

uint16_t SdlHost::InstalledMemoryKB() { return KilobytesAboveFirstMegabyte(SDL_GetSystemRAM()); }

SoundProbe SdlHost::ProbeSoundCard() { return ProbeAudioDevice(); }

std::unique_ptr<VideoPlayer> SdlHost::OpenVideo(const std::string& file, const Rect& area) {
  return impl_->videoCover.Cover(OpenFfmpegVideo(file, area, [this] { return TimeGetTime(); }, impl_->screen), area);
}

std::unique_ptr<AudioOutput> SdlHost::OpenAudioOutput(int rate) {
  const uint32_t asked = impl_->options.soundBuffer;
  return SdlAudioOutput::Open(rate, asked != 0 ? asked : SdlAudioOutput::DevicePeriodRequest);
}

uint32_t SdlHost::MciSendString(const std::string& command, std::string& reply) {
  return SharedCdAudio().Send(command, reply);  // the ripped tracks beside the program
}

uint16_t KilobytesAboveFirstMegabyte(int megabytes) {
  if (megabytes <= 1) return 0;
  const int64_t kb = (int64_t(megabytes) - 1) * 1024;
  return static_cast<uint16_t>(std::min<int64_t>(kb, 0xFFFF));
}

}  // namespace platform

// The desktop bus library that SDL talks to keeps a buffer of its connection attempt
// for the life of the process; the leak check of sanitizer builds leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
