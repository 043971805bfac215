/*
 * Works out the tempo that results from a tick rate counted in 256ths, and words a message when it
 * strays too far from the one asked for. TempoReport compares PlayedTempo with the request and,
 * past the tolerance, searches the divisions for one to suggest.
 */
#include "tools/Tempo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "song/TickRate.h"

namespace tool {

double PlayedTempo(int division, float tempo) {
  const int32_t rate = TickRateFor(static_cast<int16_t>(division), tempo);
  // Ticks a millisecond times 60000 are ticks a minute; the division, ticks per beat, turns them
  // into beats.
  return double(rate) / 256.0 * 60000.0 / double(division);
}

int NearestExactDivision(int near, float tempo) {
  int best = near;
  double bestError = std::abs(PlayedTempo(near, tempo) - tempo);
  for (int d = 1; d <= MaxDivision; ++d) {
    const double error = std::abs(PlayedTempo(d, tempo) - tempo);
    // Errors below a millionth of a beat a minute are rounding in the arithmetic here.
    const bool better = error + 1e-6 < bestError;
    // `near` starts as the best, so on a tie it stays, and otherwise the closer division wins.
    const bool asGoodAndNearer = std::abs(error - bestError) <= 1e-6 && std::abs(d - near) < std::abs(best - near);
    if (better || asGoodAndNearer) {
      best = d;
      bestError = error;
    }
  }
  return best;
}

std::optional<std::string> TempoReport(float tempo, int division, int beatsPerBar) {
  const double played = PlayedTempo(division, tempo);
  if (std::abs(played - tempo) <= TempoTolerance * tempo) return std::nullopt;
  const double beats = 16.0 * beatsPerBar;
  const int exact = NearestExactDivision(division, tempo);
  // A slow clock takes longer, so positive means late: 64 beats last 32.099 s at 119.629 BPM
  // against 32 s at 120, about 99.3 ms.
  const double driftMs = (beats * 60.0 / played - beats * 60.0 / tempo) * 1000.0;
  char text[256];
  std::snprintf(text, sizeof text,
                "plays at %.2f BPM, not %g: at division %d the song clock counts %d/256 ticks a millisecond, "
                "so it runs %.1f ms %s every 16 bars; division = \"exact\" plays %.2f BPM at division %d",
                played, double(tempo), division, int(TickRateFor(static_cast<int16_t>(division), tempo)),
                std::abs(driftMs), driftMs > 0 ? "late" : "early", PlayedTempo(exact, tempo), exact);
  return std::string(text);
}

}  // namespace tool
