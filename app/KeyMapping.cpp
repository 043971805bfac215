/*
 * Turns key codes into song actions and hands those actions to the song. MapKeyToAction tries the
 * sixteen direct track keys first, then the ring of cursor and number keys, and leaves the rest to
 * a switch and a table of keys that act on one transition. Shift and a latched plus are remembered
 * in the caller's KeyMappingState, so presses and releases must both pass through here.
 * PerformSongAction runs an action inside RunPerformanceStep, which calls AbandonAfterProblem if
 * the song throws.
 */
#include "app/KeyMapping.h"

#include <array>

using namespace platform;

namespace {

// The position is the track offset: 'I' gives Track0 and 'W' gives Track0 + 15. Reordering the
// list reassigns the tracks.
constexpr std::array<int, 16> kTrackKeys{'I', 'O', 'L', VK_OEM_PERIOD, VK_OEM_COMMA, 'M', 'J', 'U',
                                         'E', 'R', 'F', 'V', 'C', 'X', 'S', 'W'};

// The keypad ring clockwise from 8; each position answers to three codes.
struct RingPosition {
  int cursor, digit, keypad;
};
// The index is the track offset here too: '6' is entry 2, so it gives Track0 + 2, or Track0 + 10
// with the second bank on.
constexpr std::array<RingPosition, 8> kRing{{
    {VK_UP, '8', VK_NUMPAD8},   {VK_PRIOR, '9', VK_NUMPAD9}, {VK_RIGHT, '6', VK_NUMPAD6},
    {VK_NEXT, '3', VK_NUMPAD3}, {VK_DOWN, '2', VK_NUMPAD2},  {VK_END, '1', VK_NUMPAD1},
    {VK_LEFT, '4', VK_NUMPAD4}, {VK_HOME, '7', VK_NUMPAD7},
}};

int RingIndex(int key) {
  for (size_t i = 0; i < kRing.size(); ++i) {
    if (key == kRing[i].cursor || key == kRing[i].digit || key == kRing[i].keypad) return static_cast<int>(i);
  }
  return -1;
}

int TrackKeyIndex(int key) {
  for (size_t i = 0; i < kTrackKeys.size(); ++i) {
    if (key == kTrackKeys[i]) return static_cast<int>(i);
  }
  return -1;
}

// Keys whose action depends only on the transition: press action, release action.
struct EdgeKey {
  int key, press, release;
};
constexpr std::array<EdgeKey, 6> kEdgeKeys{{
    {VK_RETURN, Start, None},
    {VK_ESCAPE, None, Stop},
    {VK_BACK, None, MainTrackOff},
    {VK_OEM_3, None, MainTrackOn},
    {'Y', None, About},
    {CmdBackToTitle, None, BackToTitle},
}};

int FunctionKeyAction(KeyMappingState& state, int key, int transition) {
  const bool press = transition == KeyPress;
  switch (key) {
    case VK_SPACE: case VK_ADD:
      return Latch;
    case VK_CONTROL: case VK_SUBTRACT: case VK_OEM_MINUS:
      return Break;
    case VK_TAB: case VK_INSERT: case '0': case VK_NUMPAD0: case VK_MULTIPLY:
      return Effect;
    case VK_CLEAR: case '5': case VK_NUMPAD5: case VK_DIVIDE:
      return Bank;
    case VK_OEM_PLUS:
      // The press is remembered so that its release also reports Latch, even when shift is let go
      // first. A plus pressed without shift gives None both times.
      if (press && state.ShiftHeld) {
        state.PlusLatched = true;
        return Latch;
      }
      if (transition == KeyRelease && state.PlusLatched) {
        state.PlusLatched = false;
        return Latch;
      }
      return None;
    case VK_OEM_2:
      return press && state.ShiftHeld ? ToggleScreen : None;
    case VK_SHIFT:
      if (press) state.ShiftHeld = true;
      if (transition == KeyRelease) state.ShiftHeld = false;
      return None;
    default:
      break;
  }
  for (const auto& e : kEdgeKeys) {
    // A transition that is neither press nor release gives None, whatever the table says.
    if (key == e.key) return press ? e.press : transition == KeyRelease ? e.release : None;
  }
  return None;
}

}  // namespace

int MapKeyToAction(KeyMappingState& state, const SongActionTarget* song, int key, int transition) {
  // Without a song this returns before any state is touched, so a shift press made then is not
  // remembered.
  if (song == nullptr) return key == 'Y' && transition == KeyRelease ? About : None;
  if (int track = TrackKeyIndex(key); track >= 0) return Track0 + track;
  if (int pos = RingIndex(key); pos >= 0) {
    // With shift held, the top of the ring (up, '8' or keypad 8) gives Effect in place of its
    // track.
    if (pos == 0 && state.ShiftHeld) return Effect;
    return Track0 + pos + (song->SecondBankOn() ? 8 : 0);
  }
  return FunctionKeyAction(state, key, transition);
}

int IsTrackKey(int key) { return TrackKeyIndex(key) >= 0 ? 1 : 0; }

void AbandonAfterProblem(SongActionTarget& song, const std::string& caption) {
  host().MessageBox(kPerformanceProblem, caption, Buttons::Ok);
  song.AbandonPerformance(host().Screen());
}

int PerformSongAction(SongActionTarget& song, int action, int transition, const std::string& caption) {
  // The screen is fetched inside the step, so a failure there is handled like one in the song.
  return RunPerformanceStep(song, caption, [&] { song.PerformAction(action, transition, host().Screen()); });
}
