// Keys and clicks to song actions, and the routine that hands one action to the song.
#pragma once

#include <functional>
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

// Runs one step of a performance: its start or one action. A step that throws (the
// song's memory ran out) shows kPerformanceProblem once and abandons the performance,
// keeping the mix recorded so far; the program goes on. 1 when the step ran, else 0.
int RunPerformanceStep(SongActionTarget& song, const std::string& caption, const std::function<void()>& step);

// The song's PerformAction as one such step.
int PerformSongAction(SongActionTarget& song, int action, int transition, const std::string& caption);
