// What the synth played, for an offline render that keeps the notes: every note-on that
// started a sample and every note-off that reached one, with the key after the pitch
// shift and the velocity after the scale, at the song tick it was dispatched on.
#pragma once

#include <cstdint>

// The sources the engine plays for: the main track, the sixteen pads (each with its
// companion and follow tracks) and the break track. They are the voices' mixer tags.
namespace NoteSource {
constexpr uint8_t Main = 0;
constexpr uint8_t FirstPad = 1;
constexpr uint8_t Break = 17;
constexpr uint8_t Count = 18;
}  // namespace NoteSource

struct PlayedNote {
  uint32_t tick = 0;
  uint8_t source = 0;  // the track it came from, as the engine named it (CSynth::SetSource)
  uint8_t channel = 0;
  uint8_t eventKey = 0;  // the key of the track's event
  uint8_t key = 0;       // the key played: the event's key plus the pitch shift, 0 .. 127
  uint8_t velocity = 0;  // note-on: the level the sample got, 1 .. 127; note-off: 0
  bool on = false;

  bool operator==(const PlayedNote&) const = default;
};

class NoteLog {
 public:
  virtual ~NoteLog() = default;
  virtual void Played(const PlayedNote& note) = 0;
};
