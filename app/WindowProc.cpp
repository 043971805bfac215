// The main window's message handler: which screen is active, and what each message does there.
#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "song/Song.h"
#include "title/Title.h"

using namespace platform;

namespace {

Framebuffer& Window() { return host().Screen(); }

void ShowAboutBox() { host().MessageBox("Dubrel", Shell().AppCaption, Buttons::Ok); }

void PostKey(uint32_t message, int key) { host().PostMessage({message, static_cast<uint32_t>(key), 0}); }

void RepaintNow() {
  host().Invalidate(true);
  host().UpdateNow();
}

void Paint() {
  ShellState& s = Shell();
  // Nothing may be drawn over a running video; IdleTick asks for a repaint when it ends.
  if (s.VideoPlaying) return;
  if (s.TitleShown) {
    if (s.TitleLoaded && s.title != nullptr) s.title->PaintTitle(Window());
  } else if (s.SongLoaded && s.song != nullptr) {
    s.song->PaintSong(Window());
  }
}

enum class PickedBy { Keyboard, Mouse };

void PickSong(const std::string& name, PickedBy by) {
  ShellState& s = Shell();
  // The title goes before the song is loaded, and its selection is saved on the way. The name must
  // not belong to the title, so both callers pass a string of their own.
  DeleteTitle();
  // Picking the song that is still loaded only brings it back on screen; the file is not read
  // again.
  if (s.SongLoaded == 1 && name == s.CurrentSongFile) {
    s.TitleShown = 0;
    if (by == PickedBy::Keyboard) {
      RepaintNow();
    } else {
      s.song->ShowSong(Window());
    }
    return;
  }
  if (s.SongLoaded == 1) {
    // Only the object is deleted. The pool stays reserved, so PrepareSongPool just empties it. The
    // flag is cleared at once so that a failed load does not leave it claiming a song.
    DeleteSong();
    s.SongLoaded = 0;
  }
  if (LoadSong(name)) {
    s.SongLoaded = 1;
    s.TitleShown = 0;
    RepaintNow();
    s.CurrentSongFile = name;
    return;
  }
  // After a failed load there is neither title nor song, so the title is read again to give the
  // user a screen to return to.
  if (LoadTitle(kTitleFile)) {
    s.TitleLoaded = 1;
    s.TitleShown = 1;
    return;
  }
  if (by == PickedBy::Keyboard) {
    host().MessageBox(kTitleFile, "Error Loading Title File", Buttons::Ok);
  } else {
    host().MessageBox("Error Loading Title File", s.AppCaption, Buttons::Ok);
  }
}

void BackToTitleScreen() {
  ShellState& s = Shell();
  if (!LoadTitle(kTitleFile)) {
    host().MessageBox(kTitleFile, "Error Loading Title File", Buttons::Ok);
    return;
  }
  // The song is left loaded behind the title, which is what lets PickSong take its short path when
  // the same name is picked again.
  s.TitleLoaded = 1;
  s.TitleShown = 1;
  RepaintNow();
}

void StartPerformance() {
  CSong& song = *Shell().song;
  RunPerformanceStep(song, Shell().AppCaption, [&song] {
    // The mixer output is opened before the performance begins, and playing is set last, so a
    // throw from either call skips it and goes to AbandonAfterProblem.
    MixerOpenDS();
    song.BeginPerformance(Window());
    song.playing = 1;
  });
}

bool SongScreenActive() {
  const ShellState& s = Shell();
  return s.TitleShown == 0 && s.SongLoaded == 1 && s.song != nullptr;
}

void KeyDown(const Message& m) {
  ShellState& s = Shell();
  if (!SongScreenActive()) return;
  // The key is mapped even when the song is not playing, because mapping is also what records
  // shift and the latched plus.
  const int action = MapKeyToAction(s.keys, s.song, static_cast<int>(m.wParam), KeyPress);
  if (s.song->playing) {
    if (m.lParam & KeyRepeatBit) {
      // Auto-repeat is not a new press: a held key gives the song an idle step, so its action is
      // not triggered again.
      PerformSongAction(*s.song, None, NoTransition, s.AppCaption);
    } else {
      PerformSongAction(*s.song, action, KeyPress, s.AppCaption);
    }
  } else if (action == Start) {
    StartPerformance();
  }
}

void KeyUp(const Message& m) {
  ShellState& s = Shell();
  const int key = static_cast<int>(m.wParam);
  // Mapping comes before the screen checks, so letting go of shift is noted on the title screen
  // too while a song is loaded. With no song, null is passed and only About can result.
  const int action = MapKeyToAction(s.keys, s.SongLoaded ? s.song : nullptr, key, KeyRelease);
  if (s.TitleShown) {
    if (s.TitleLoaded != 1 || s.title == nullptr) return;
    if (action == About) {
      ShowAboutBox();
      return;
    }
    std::string picked;
    if (s.title->KeyUp(Window(), picked, key) != 0) {
      host().PostMessage({WM_CLOSE, 0, 0});
    } else if (!picked.empty()) {
      // The title's KeyUp has returned by now, so PickSong is free to delete the title.
      PickSong(picked, PickedBy::Keyboard);
    }
    return;
  }
  if (!SongScreenActive()) return;
  if (s.song->playing) {
    // During play every release goes to the song, About and BackToTitle included; the branches
    // below apply only when it is stopped.
    PerformSongAction(*s.song, action, KeyRelease, s.AppCaption);
  } else if (action == About) {
    ShowAboutBox();
  } else if (action == BackToTitle) {
    BackToTitleScreen();
  }
}

bool TitleTakesMouse() { return Shell().TitleShown == 1 && Shell().title != nullptr; }

void RunCommand(int code) {
  switch (code) {
    case CmdTempo: ShowTempoDialog(); break;
    case CmdEffects: ShowEffectsDialog(); break;
    case CmdOpenMix: shell::CmdOpenMix(); break;
    case CmdSaveMix: shell::CmdSaveMix(); break;
    case CmdSaveMixAs: shell::CmdSaveMixAs(); break;
    default: break;
  }
}

bool IsCommand(int code) {
  // This list must match the cases in RunCommand. A code missing here is posted as a key release,
  // and one missing there is silently dropped.
  return code == CmdTempo || code == CmdEffects || code == CmdOpenMix || code == CmdSaveMix || code == CmdSaveMixAs;
}

void PostRelease(int code) {
  PostKey(WM_KEYUP, code);
  // A clicked track key is paired with space, which maps to Latch. ButtonDown posts the same pair
  // as presses, so each press has its release, with the track first both times.
  if (IsTrackKey(code)) PostKey(WM_KEYUP, VK_SPACE);
}

void ButtonDown(const Message& m) {
  ShellState& s = Shell();
  const auto x = static_cast<int32_t>(PointX(m.lParam)), y = static_cast<int32_t>(PointY(m.lParam));
  if (TitleTakesMouse()) {
    s.title->ButtonDown(Window(), x, y);
  } else if (s.SongLoaded && s.song != nullptr) {
    // The click becomes a key code and goes through the message queue, so mouse and keyboard share
    // KeyDown. A click that returns 'I' posts a press of 'I' for Track0 and then one of space.
    const int key = s.song->ButtonDown(Window(), x, y);
    PostKey(WM_KEYDOWN, key);
    if (IsTrackKey(key)) PostKey(WM_KEYDOWN, VK_SPACE);
  }
}

void ButtonUp(const Message& m) {
  ShellState& s = Shell();
  const auto x = static_cast<int32_t>(PointX(m.lParam)), y = static_cast<int32_t>(PointY(m.lParam));
  if (TitleTakesMouse()) {
    std::string picked;
    if (s.title->ButtonUp(Window(), picked, x, y) != 0) {
      host().PostMessage({WM_CLOSE, 0, 0});
    } else if (!picked.empty()) {
      PickSong(picked, PickedBy::Mouse);
    }
  } else if (s.SongLoaded && s.song != nullptr) {
    const int code = s.song->ButtonUp(Window(), x, y);
    // Dialog and mix commands run directly; other codes travel as key releases. CmdBackToTitle is
    // not in IsCommand, so it would reach KeyUp and be mapped to BackToTitle there.
    if (IsCommand(code)) {
      RunCommand(code);
    } else {
      PostRelease(code);
    }
  }
}

void DoubleClick(const Message& m) {
  ShellState& s = Shell();
  const auto x = static_cast<int32_t>(PointX(m.lParam)), y = static_cast<int32_t>(PointY(m.lParam));
  if (TitleTakesMouse()) {
    s.title->DoubleClick(Window(), x, y);
  } else if (s.SongLoaded && s.song != nullptr) {
    PostRelease(s.song->DoubleClick(Window(), x, y));
  }
}

void Shutdown() {
  ShellState& s = Shell();
  if (s.video) s.video->Close();
  if (s.TitleLoaded) {
    // DeleteTitle is not used because the selection it saves is no longer needed. As elsewhere,
    // the object is deleted before its pool is released.
    delete s.title;
    s.title = nullptr;
    s.TitlePool.Release();
    s.TitleLoaded = 0;
  }
  if (s.SongLoaded) {
    // The song lives in the pool, so it is deleted first, then the pool is released and the
    // storage pointer cleared.
    DeleteSong();
    s.SongPool.Release();
    SetSongStoragePool(nullptr);
    s.SongLoaded = 0;
  }
  host().DestroyMainWindow();
  // The quit message makes GetMessage return false, and MessageLoop then returns the 0 given here
  // as the exit code.
  host().PostQuitMessage(0);
}

}  // namespace

intptr_t MainWindowProc(const Message& m) {
  switch (m.message) {
    case WM_PAINT: Paint(); break;
    case WM_CLOSE: Shutdown(); break;
    case WM_KEYDOWN:
      // Keys are ignored during the intro video, so they cannot pick a song or change the mapping
      // state behind it.
      if (!Shell().VideoPlaying) KeyDown(m);
      break;
    case WM_KEYUP:
      if (!Shell().VideoPlaying) KeyUp(m);
      break;
    case WM_LBUTTONDOWN: ButtonDown(m); break;
    case WM_LBUTTONUP: ButtonUp(m); break;
    case WM_LBUTTONDBLCLK: DoubleClick(m); break;
    default: break;
  }
  return 0;
}
