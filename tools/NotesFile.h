// The notes a performance played, kept from the synth's note log and written as a
// format 1 Standard MIDI File: a first track with the tempo, then one named track per
// source that played, each note at its song tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/NoteLog.h"

namespace tool {

class NotesRecorder : public NoteLog {
 public:
  NotesRecorder();
  void Played(const PlayedNote& note) override;
  const std::vector<PlayedNote>& Notes() const { return notes_; }
  // Note-offs are given the key their note-on played, whatever the shift is by then.
  // Notes still sounding at the end are ended at `endTick`. `names` holds a track
  // name per source (NoteSource::Count). False when the file cannot be written.
  bool Write(const std::string& path, uint16_t division, uint32_t microsPerQuarter, uint32_t endTick,
             const std::vector<std::string>& names) const;

 private:
  std::vector<PlayedNote> notes_;
};

// The engine's tick rate (ticks per ms, 8.8) as a tempo in microseconds per quarter note.
uint32_t MicrosPerQuarter(uint16_t division, int32_t tickRate);

}  // namespace tool
