// Keys and clicks to song actions, and the routine that hands one action to the song.
#pragma once

#include <string>

#include "song/SongAction.h"

// The mapping's own state, kept for the whole run.
struct KeyMappingState {
  bool ShiftHeld = false;
  bool PlusLatched = false;
};

// `song` may be null (no song loaded).
int MapKeyToAction(KeyMappingState& state, const SongActionTarget* song, int key, int transition);
int IsTrackKey(int key);

constexpr const char* kPerformanceProblem = "An unknown problem occurred while playing this song (Out of Memory?).";

// Shows kPerformanceProblem and abandons the song's performance.
void AbandonAfterProblem(SongActionTarget& song, const std::string& caption);

// Runs one step of a performance: its start or one action. A step that throws (the
// song's memory ran out) shows kPerformanceProblem once and abandons the performance,
// keeping the mix recorded so far; the program goes on. 1 when the step ran, else 0.
// The step is called as it is, since wrapping it could itself take memory.
template <class Step>
int RunPerformanceStep(SongActionTarget& song, const std::string& caption, Step&& step) {
  try {
    step();
    return 1;
  } catch (...) {
    AbandonAfterProblem(song, caption);
    return 0;
  }
}

// The song's PerformAction as one such step.
int PerformSongAction(SongActionTarget& song, int action, int transition, const std::string& caption);
