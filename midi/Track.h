// A track: the timed messages of one part plus what it takes to play them against the
// song clock (the current pass, the pending message, looping, channel and velocity
// settings, and the notes it has started).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/Object.h"
#include "midi/MemMidiFile.h"
#include "midi/MidiEvent.h"

class CArchive;

// Values of playState. Any value not listed here is heard like Playing.
namespace TrackState {
constexpr int16_t StartRequested = 0;
constexpr int16_t Playing = 1;
constexpr int16_t Silent = 4;
constexpr int16_t LeadIn = 6;  // pad tracks only
constexpr int16_t StopRequested = 7;
}  // namespace TrackState

// Poll results beside the 0, 1, 2 of "nothing, one, two or more messages".
constexpr int16_t TrackEnded = -1;
constexpr int16_t FollowChanged = 3;  // direction tracks: the follow track was started or stopped

constexpr size_t MessageBytes = 3;

class CTrack : public CObject {
  DECLARE_SERIAL(CTrack)

 public:
  static constexpr uint32_t Exhausted = 0x7FFFFFF;  // curTicks when no message is pending
  static constexpr int SoundingSlots = 6;
  static constexpr uint8_t FreeSlot = 0x80;  // key of an unused soundingNotes slot
  static constexpr uint8_t FlushVelocity = 0x40;
  static constexpr int16_t DefaultPpq = 480;

  struct SoundingNote {
    uint8_t key = FreeSlot;
    uint8_t channel = 0;
  };

  CTrack();
  ~CTrack() override = default;
  CTrack(const CTrack&) = delete;
  CTrack& operator=(const CTrack&) = delete;

  // Tracks on the free store live in the song pool; deleting one gives nothing back.
  // A new-expression yields null when the pool cannot supply the track.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Construction values for every field but memFile and recordLoaded.
  void Reset();
  // Begins a pass at song time start; forgotten notes get no note-off.
  void Rewind(uint32_t start);
  // Reads the next entry into pendingMsg, timed and with the velocity rules applied.
  void ReadNext();
  // Keeps soundingNotes up to date with a message just emitted.
  void TrackNote(const MidiMessage& message);
  // A note-off (data2 0x40) for every sounding note, written from out[0]; the count.
  int16_t FlushNotes(uint8_t* out, int16_t& outLength);

  // Writes the messages due by now into out (which holds maxBytes + 3 bytes). Returns
  // TrackEnded, or 0, 1, 2 for no, one, two or more messages; outLength gets the bytes.
  // Never allocates.
  int16_t Poll(uint32_t now, uint8_t* out, int16_t maxBytes, int16_t& outLength);

  void SetLoopBars(uint16_t bars, uint16_t barBeats);
  // loopLength = length rounded down to whole bars.
  void SetLoopFromLength(uint32_t length);
  // Song time of the next note-on: pendingMsg's when it is one, else the next in memFile.
  uint32_t NextNoteOnTime();

  void StartEmpty();
  bool HasEvents() const { return memFile.GetLength() > 4; }
  int16_t WriteMidiFile(const std::string& fileName) { return memFile.WriteMidiFile(fileName); }
  CMemMidiFile& GetMemFile() { return memFile; }

  void Serialize(CArchive& ar) override;

  // Replaces the channel nibble of message's status by midiChan.
  void ForceChannel(MidiMessage& message) const;
  // True while pendingMsg falls due by now.
  bool IsDue(uint32_t now) const { return atEnd == 0 && curTicks <= now; }

  CMemMidiFile memFile;
  uint32_t curTicks = 0;
  MidiMessage pendingMsg;
  uint32_t beatsPerBar = 4;
  SoundingNote soundingNotes[SoundingSlots];
  uint8_t soundingCount = 0;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  uint32_t forceChannel = 1;
  uint8_t midiChan = 0;
  int16_t playState = TrackState::Silent;
  uint32_t looping = 1;
  int16_t atEnd = 1;
  int16_t velocityOffset = 0;
  uint32_t noteOffsRing = 0;
  uint32_t flushRing = 0;
  uint32_t recordLoaded = 0;

 private:
  void ApplyVelocityRules(MidiMessage& message) const;
};

// 0, 1 or 2 for no, one, or two or more messages.
constexpr int16_t ResultFromCount(int count) { return static_cast<int16_t>(count >= 2 ? 2 : count); }

// Sets data2 of count triples from out to 0x80 (let the voices ring).
void MarkRing(uint8_t* out, int count);
