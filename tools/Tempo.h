// The tempo a song really plays at. The song clock counts ticks at an 8.8 fixed-point
// rate of ticks per millisecond (song/TickRate.h), so most tempos play a little slow:
// 120 BPM at division 480 is 245/256 ticks a millisecond, 119.63 BPM.
#pragma once

#include <optional>
#include <string>

#include "tools/Manifest.h"

namespace tool {

// Beats per minute the song clock gives for `tempo` at `division`.
double PlayedTempo(int division, float tempo);

// The division at which the clock plays `tempo` exactly (or, when none does, most
// nearly), the one nearest `near` among them.
int NearestExactDivision(int near, float tempo);

// Off by more than this fraction, the played tempo is reported.
constexpr double TempoTolerance = 0.0005;

// "plays at 119.63 BPM, not 120 ..." with the drift per 16 bars; nothing when the clock
// keeps the tempo within TempoTolerance.
std::optional<std::string> TempoReport(float tempo, int division, int beatsPerBar);

}  // namespace tool
