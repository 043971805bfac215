// The mixer opened as the shell opens it for a performance, for the engine's benchmarks.
#pragma once

#include "mixer/Mixer.h"
#include "song/SongAction.h"

inline void OpenEngineMixer() {
  MixerOpen(20, 44100);
  MixerEnableMMX();
  MixerFillFirst = 4;
  MixerFillSecond = 12;
}
