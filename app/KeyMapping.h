// Keys and clicks to song actions, and the routine that hands one action to the song.
#pragma once

#include "song/SongAction.h"

// The mapping's own state, kept for the whole run.
struct KeyMappingState {
  bool ShiftHeld = false;
  bool PlusLatched = false;
};

// `song` may be null (no song loaded).
int MapKeyToAction(KeyMappingState& state, const SongActionTarget* song, int key, int transition);
int IsTrackKey(int key);

// Calls the song's PerformAction; on any exception shows the out-of-memory box, posts
// the close message and returns 0. Returns 1 when the song took the action.
int PerformSongAction(SongActionTarget& song, int action, int transition, const std::string& caption);
