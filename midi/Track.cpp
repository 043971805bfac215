/*
 * Plays the messages of one part against the song clock. One message is always read ahead into
 * pendingMsg with its song time in curTicks; Poll emits it once it is due, notes which keys it
 * starts or ends, and reads the next. Running out of messages sets atEnd, and a later Poll either
 * reports the end or moves loopStart on by loopLength and begins another pass. A new track stands
 * at its end, so it emits nothing until a rewind loads its first message.
 */
#include "midi/Track.h"

#include "archive/Archive.h"
#include "sound/VGlobal.h"

IMPLEMENT_SERIAL(CTrack, CObject, 9)

void MarkRing(uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i * MessageBytes + 2] = NoteOffRing;
}

CTrack::CTrack() { Reset(); }

void* CTrack::operator new(size_t size) noexcept { return TakeSongStorage(size); }

void CTrack::operator delete(void*) noexcept {
  // The pool takes nothing back one by one; it is emptied as a whole.
}

void CTrack::Reset() {
  curTicks = 0;
  pendingMsg = {};
  beatsPerBar = 4;
  for (SoundingNote& slot : soundingNotes) slot = {};
  soundingCount = 0;
  loopStart = 0;
  loopLength = 0;
  forceChannel = 1;
  midiChan = 0;
  playState = TrackState::Silent;
  looping = 1;
  atEnd = 1;
  velocityOffset = 0;
  noteOffsRing = 0;
  flushRing = 0;
}

void CTrack::Rewind(uint32_t start) {
  loopStart = start;
  for (SoundingNote& slot : soundingNotes) slot.key = FreeSlot;
  soundingCount = 0;
  // Looping is switched off as well, so the next Poll returns TrackEnded instead of trying the
  // failed rewind again.
  if (memFile.Rewind() != 0) {
    looping = 0;
    atEnd = 1;
    return;
  }
  atEnd = 0;
  ReadNext();
}

void CTrack::ReadNext() {
  uint32_t time = 0;
  if (memFile.ReadEvent(time, pendingMsg) != 0) {
    curTicks = Exhausted;
    atEnd = 1;
    return;
  }
  atEnd = 0;
  // Entry times count from the start of the pass: time 480 in a pass begun at 1920 falls due at
  // 2400.
  curTicks = loopStart + time;
  ApplyVelocityRules(pendingMsg);
}

void CTrack::ApplyVelocityRules(MidiMessage& message) const {
  // 8-bit arithmetic on purpose: a negative offset that wraps ends up clamped to 127.
  uint8_t sum = static_cast<uint8_t>(message.data2 + static_cast<uint8_t>(velocityOffset));
  // The result stays within 1 to 127: 100 with offset 40 gives 140 and is held at 127, 20 with
  // offset -30 wraps to 246 and is held at 127 too, and 20 with offset -20 gives 0 and is raised
  // to 1.
  if (sum == 0) sum = 1;
  if (sum > 127) sum = 127;
  message.data2 = sum;
  // Has to follow the clamp, which would turn the 0x80 mark into 127.
  if (noteOffsRing == 1 && StatusKind(message.status) == 0x80) message.data2 = NoteOffRing;
}

void CTrack::TrackNote(const MidiMessage& message) {
  uint8_t kind = StatusKind(message.status);
  if (kind == 0x90) {
    // With no free slot the note goes unrecorded and the count stays as it is, so soundingCount
    // keeps matching the slots in use.
    for (SoundingNote& slot : soundingNotes) {
      if (slot.key != FreeSlot) continue;
      slot = {message.data1, static_cast<uint8_t>(message.status & 0x0F)};
      ++soundingCount;
      return;
    }
  } else if (kind == 0x80) {
    for (SoundingNote& slot : soundingNotes) {
      if (slot.key != message.data1) continue;
      slot.key = FreeSlot;
      --soundingCount;
      return;
    }
  }
}

// Six slots can give 6 * 3 = 18 bytes and no limit is checked here, so out must have that much
// room.
int16_t CTrack::FlushNotes(uint8_t* out, int16_t& outLength) {
  outLength = 0;
  if (soundingCount == 0) return 0;
  int16_t count = 0;
  for (SoundingNote& slot : soundingNotes) {
    if (slot.key == FreeSlot) continue;
    uint8_t* triple = out + outLength;
    // The channel was stored when the note was emitted, after any forcing, so a later change of
    // midiChan does not send the note-off elsewhere.
    triple[0] = static_cast<uint8_t>(0x80 | slot.channel);
    triple[1] = slot.key;
    triple[2] = FlushVelocity;
    outLength = static_cast<int16_t>(outLength + MessageBytes);
    slot.key = FreeSlot;
    --soundingCount;
    ++count;
  }
  return count;
}

void CTrack::ForceChannel(MidiMessage& message) const {
  message.status = static_cast<uint8_t>((message.status & 0xF0) | (midiChan & 0x0F));
}

int16_t CTrack::Poll(uint32_t now, uint8_t* out, int16_t maxBytes, int16_t& outLength) {
  if (atEnd == 1) {
    if (looping != 1) {
      playState = TrackState::Silent;
      // outLength has not been written at this point, so the caller must look at the result before
      // using it.
      return TrackEnded;
    }
    // A loop of no length has nothing to repeat: the track stays at its end instead of
    // replaying every message at once on each poll.
    if (loopLength != 0) {
      loopStart += loopLength;
      Rewind(loopStart);
    }
  }
  outLength = 0;
  if (playState == TrackState::StopRequested) {
    playState = TrackState::Silent;
    int16_t flushed = FlushNotes(out, outLength);
    if (flushRing == 1) MarkRing(out, flushed);
    return ResultFromCount(flushed);
  }
  int count = 0;
  while (IsDue(now)) {
    // A silent track still reads past its due messages, which keeps it in step with the clock for
    // when it is started.
    if (playState != TrackState::Silent) {
      // Tested before the write, so a triple may start at maxBytes itself and needs the three
      // spare bytes of out. A message held back here stays pending for the next poll.
      if (outLength > maxBytes) break;
      if (forceChannel == 1) ForceChannel(pendingMsg);
      uint8_t* triple = out + outLength;
      triple[0] = pendingMsg.status;
      triple[1] = pendingMsg.data1;
      triple[2] = pendingMsg.data2;
      outLength = static_cast<int16_t>(outLength + MessageBytes);
      ++count;
      TrackNote(pendingMsg);
    }
    ReadNext();
  }
  return ResultFromCount(count);
}

namespace {

uint32_t Division(const CMemMidiFile& file) { return static_cast<uint16_t>(file.GetPpq()); }

}  // namespace

void CTrack::SetLoopBars(uint16_t bars, uint16_t barBeats) {
  beatsPerBar = barBeats;
  loopLength = Division(memFile) * bars * barBeats;
}

void CTrack::SetLoopFromLength(uint32_t length) {
  uint32_t ppq = Division(memFile);
  // A file that claims division 0, or a bar of no beats, has no whole bar to loop.
  if (ppq == 0 || beatsPerBar == 0) {
    loopLength = 0;
    return;
  }
  // Whole beats first, then whole bars: length 4000 at 480 ticks and 4 beats gives 8 beats, 2
  // bars, and so 3840.
  loopLength = ((length / ppq) / beatsPerBar) * beatsPerBar * ppq;
}

uint32_t CTrack::NextNoteOnTime() {
  if (StatusKind(pendingMsg.status) == 0x90) return curTicks;
  return memFile.PeekNoteOnTime() + loopStart;
}

void CTrack::StartEmpty() { memFile.Init(0, 1, DefaultPpq); }

void CTrack::Serialize(CArchive& ar) {
  memFile.Serialize(ar);
  // Loading must read the same fields in the same order and widths as storing writes them; the
  // flags travel as single bytes.
  if (ar.IsStoring()) {
    ar << midiChan << static_cast<uint8_t>(looping) << loopLength
       << static_cast<uint8_t>(forceChannel) << static_cast<uint16_t>(velocityOffset)
       << static_cast<uint8_t>(noteOffsRing) << static_cast<uint8_t>(flushRing);
    return;
  }
  // Without a loaded message file no settings are read, and the present ones stay in force.
  if (memFile.bufferLoaded != 1) {
    recordLoaded = 0;
    return;
  }
  uint8_t loopingByte = 0;
  uint8_t forceByte = 0;
  uint16_t velocityWord = 0;
  uint8_t ringByte = 0;
  uint8_t flushByte = 0;
  ar >> midiChan >> loopingByte >> loopLength >> forceByte >> velocityWord >> ringByte >> flushByte;
  looping = loopingByte;
  forceChannel = forceByte;
  velocityOffset = static_cast<int16_t>(velocityWord);
  noteOffsRing = ringByte;
  flushRing = flushByte;
  recordLoaded = 1;
}
