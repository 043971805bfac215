// The action vocabulary shared by the shell, the engine, the song screen and the mix.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

enum SongAction : int {
  Track0 = 0, Track1, Track2, Track3, Track4, Track5, Track6, Track7,
  Track8, Track9, Track10, Track11, Track12, Track13, Track14, Track15,
  Latch = 17,
  Break = 18,
  Effect = 19,
  Bank = 20,
  Start = 21,
  Stop = 22,
  None = 26,
  BackToTitle = 28,
  ToggleScreen = 29,
  MainTrackOn = 30,
  MainTrackOff = 31,
  About = 99,
};

enum Transition : int {
  NoTransition = 0,
  KeyRelease = 24,
  KeyPress = 25,
};

// Command codes of the song screen's button-up hit test.
enum SongCommand : int {
  CmdTempo = 32769,
  CmdEffects = 32770,
  CmdOpenMix = 32771,
  CmdSaveMix = 32772,
  CmdSaveMixAs = 32774,
  CmdBackToTitle = 32775,
};

// What the shell needs of a song to hand it actions: the song implements it.
class SongActionTarget {
 public:
  virtual ~SongActionTarget() = default;
  // One engine tick carrying an action; may throw when the song runs out of memory.
  virtual int16_t PerformAction(int action, int transition, platform::Framebuffer& target) = 0;
  // The second bank of pads is selected (`bankDown` or `bankLatched`).
  virtual bool SecondBankOn() const = 0;
  // Ends a performance that could not start or go on (its memory ran out): the voices
  // stop, the output closes and the mix recorded so far stays, ready to be saved.
  virtual void AbandonPerformance(platform::Framebuffer& target) = 0;
};

// The engine's two buffer-fill settings, passed to every MixerFillDS; set at start-up.
inline int32_t MixerFillFirst = 0;
inline int32_t MixerFillSecond = 0;
