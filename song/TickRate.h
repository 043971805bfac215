// The song clock's rate: ticks per millisecond in 8.8 fixed point. The engine clocks a
// performance by it; the build tool reports the tempo it really gives.
#pragma once

#include <cstdint>

// In single precision as the engine has always computed it. A zero tempo or division
// gives 0 (the clock stands still); so does a negative tempo, which would otherwise
// make every track jump. The tempo comes from the song file: one too fast for the 8.8
// rate runs at the fastest rate it can hold.
int32_t TickRateFor(int16_t division, float tempo);
