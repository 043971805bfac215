#include "midi/DirectionTrack.h"

#include <algorithm>

#include "archive/Archive.h"

IMPLEMENT_SERIAL(CDirectionTrack, CTrack, 9)

namespace {

constexpr uint8_t NoteOn = 0x90;
constexpr uint8_t NoteOff = 0x80;

bool IsNoteOn(const MidiMessage& message) { return StatusKind(message.status) == NoteOn; }
bool HasMessages(int16_t pollResult) { return pollResult == 1 || pollResult == 2; }

void StoreTriple(uint8_t* at, const MidiMessage& message) {
  at[0] = message.status;
  at[1] = message.data1;
  at[2] = message.data2;
}

void InitChordFile(CMemMidiFile& file) { file.Init(0, 1, CTrack::DefaultPpq); }

}  // namespace

// The caller's buffer as Process fills it. Every append follows the track rule: a
// triple goes in only while the bytes written do not exceed maxBytes, which keeps every
// write inside the maxBytes + 3 the caller provides.
struct CDirectionTrack::Output {
  uint8_t* out;
  int16_t maxBytes;
  int16_t& length;
  int count = 0;

  bool HasRoom() const { return length <= maxBytes; }
  bool Append(const MidiMessage& message) {
    if (!HasRoom()) return false;
    StoreTriple(out + length, message);
    length = static_cast<int16_t>(length + MessageBytes);
    ++count;
    return true;
  }
  void AppendTriples(const uint8_t* bytes, int triples) {
    for (int i = 0; i < triples; ++i) {
      const uint8_t* at = bytes + i * MessageBytes;
      Append({at[0], at[1], at[2]});
    }
  }
};

CDirectionTrack::CDirectionTrack() {
  InitChordFile(chordOns);
  InitChordFile(chordOffs);
}

// --- Shared steps -----------------------------------------------------------------------

bool CDirectionTrack::EmitOwn(Output& o) {
  ForceChannel(pendingMsg);
  if (!o.HasRoom()) return false;
  TrackNote(pendingMsg);
  o.Append(pendingMsg);
  ReadNext();
  return true;
}

void CDirectionTrack::DropDue(uint32_t now) {
  while (IsDue(now)) ReadNext();
}

uint32_t CDirectionTrack::GridDistance(uint32_t now) const {
  // A grid of 0 ticks would divide by zero; every tick then counts as a grid line.
  if (gridTicks == 0) return 0;
  return gridTicks - now % gridTicks;
}

int16_t CDirectionTrack::ReplayChord(CMemMidiFile& chord, Output& o) {
  chord.FinishTrack();
  if (chord.Rewind() != 0) return 0;
  int16_t appended = 0;
  uint32_t time = 0;
  MidiMessage message;
  // Read to the end even when the buffer is full, so that an accumulating chord adds
  // its next note after the last one.
  while (chord.ReadEvent(time, message) == 0) {
    if (o.Append(message)) ++appended;
  }
  return appended;
}

void CDirectionTrack::EndChord(Output& o) {
  if (chordActive == 0) return;
  ReplayChord(chordOffs, o);
  chordActive = 0;
}

void CDirectionTrack::AppendFlush(Output& o, CTrack& track) {
  int16_t length = 0;
  int16_t flushed = track.FlushNotes(scratch_, length);
  o.AppendTriples(scratch_, flushed);
}

int16_t CDirectionTrack::PollCompanion(uint32_t now, CTrack& companion, int16_t maxBytes,
                                       int16_t state) {
  // The scratch buffer holds 128 bytes, so the companion may fill at most 125 of them.
  constexpr int16_t scratchLimit = static_cast<int16_t>(ScratchBytes - MessageBytes);
  companion.playState = state;
  return companion.Poll(now, scratch_, std::min(maxBytes, scratchLimit), scratchLength_);
}

int16_t CDirectionTrack::MergeCompanion(uint32_t now, Output& o, CTrack& companion,
                                        bool endsChord) {
  int16_t result = PollCompanion(now, companion, o.maxBytes, TrackState::Playing);
  if (!HasMessages(result)) return result;
  if (endsChord) EndChord(o);
  if (o.length + scratchLength_ > o.maxBytes) return 0;
  TrackNote({scratch_[0], scratch_[1], scratch_[2]});
  std::copy(scratch_, scratch_ + scratchLength_, o.out + o.length);
  o.length = static_cast<int16_t>(o.length + scratchLength_);
  o.count += scratchLength_ / static_cast<int>(MessageBytes);
  return result;
}

void CDirectionTrack::CompanionInStep(uint32_t now, CTrack& companion) {
  PollCompanion(now, companion, static_cast<int16_t>(ScratchBytes - MessageBytes),
                TrackState::Silent);
}

// --- Process ------------------------------------------------------------------------------

int16_t CDirectionTrack::Process(uint32_t now, uint8_t* out, int16_t maxBytes,
                                 int16_t& outLength, CTrack& companion, CTrack& follow) {
  outLength = 0;
  Output o{out, maxBytes, outLength};
  if (atEnd == 1) {
    const bool ended = looping != 1;
    // A release after the part ran out still ends what the pad started.
    if (ended && playState == TrackState::StopRequested) return StopRequest(o, companion, follow);
    // A phrase pad keeps answering with the phrase it captured once its part has run out.
    if (ended && !IsPhraseKind()) {
      playState = TrackState::Silent;
      return TrackEnded;
    }
    // A new pass keeps the recorded chord: the chord last played is still the one
    // sounding, and a replayed chord still owes its note-offs. A loop of no length
    // stays at its end.
    if (!ended && loopLength != 0) {
      loopStart += loopLength;
      Rewind(loopStart);
    }
  }
  if (playState == TrackState::StopRequested) return StopRequest(o, companion, follow);
  if (IsChordKind()) return ProcessChord(now, o, companion);
  if (IsPhraseKind()) return ProcessPhrase(now, o, companion, follow);
  return ProcessPlain(now, o, companion);
}

int16_t CDirectionTrack::StopRequest(Output& o, CTrack& companion, CTrack& follow) {
  playState = TrackState::Silent;
  AppendFlush(o, *this);
  EndChord(o);
  if (companionMode != 0) AppendFlush(o, companion);
  // The looping phrase kinds stop with the pad; the one-shots play on.
  if (directionKind == 5 || directionKind == 6) follow.playState = TrackState::StopRequested;
  // A grid wait ends with the release, so the next press waits for its own grid line.
  if (IsPhraseKind()) waiting = 0;
  if (flushRing == 1) MarkRing(o.out, o.count);
  return ResultFromCount(o.count);
}

// --- Plain --------------------------------------------------------------------------------

int16_t CDirectionTrack::ProcessPlain(uint32_t now, Output& o, CTrack& companion) {
  if (playState == TrackState::Silent) {
    DropDue(now);
    // A lead-in companion is stepped only up to just before now: a start from the
    // keyboard comes in a tick of its own after the idle tick of the same song time,
    // and still hears what falls due then, as a start replayed from the mix does.
    const bool leadIn = companionMode == 4 || companionMode == 5;
    if (!leadIn) {
      CompanionInStep(now, companion);
    } else if (now > 0) {
      CompanionInStep(now - 1, companion);
    }
    return 0;
  }
  switch (companionMode) {
    case 0:
      PlainOwnLoop(now, o);
      break;
    case 1:
      PlainOwnLoop(now, o);
      // While latched the companion is not polled and falls behind.
      if (latched == 0) MergeCompanion(now, o, companion, false);
      break;
    case 2:
      if (latched == 1) {
        MergeCompanion(now, o, companion, false);
        DropDue(now);
      } else {
        PlainOwnLoop(now, o);
        CompanionInStep(now, companion);
      }
      break;
    case 4:
    case 5:
      LeadInLoop(now, o, companion);
      break;
    default:
      break;  // mode 3 and unknown modes: the pad neither sounds nor advances
  }
  return ResultFromCount(o.count);
}

void CDirectionTrack::PlainOwnLoop(uint32_t now, Output& o) {
  while (IsDue(now)) {
    if (!EmitOwn(o)) break;
    if (playState == TrackState::StartRequested) playState = TrackState::Playing;
  }
}

void CDirectionTrack::LeadInLoop(uint32_t now, Output& o, CTrack& companion) {
  while (IsDue(now)) {
    if (!EmitOwn(o)) break;
    if (playState == TrackState::StartRequested) playState = TrackState::Playing;
    if (playState == TrackState::LeadIn) {
      // The pad's own part begins: the lead-in ends.
      companion.playState = TrackState::Silent;
      AppendFlush(o, companion);
      playState = TrackState::Playing;
    }
  }
  int16_t companionState = TrackState::Silent;
  if (playState == TrackState::StartRequested) {
    // No own message was due: the lead-in begins and is heard on this poll only.
    playState = TrackState::LeadIn;
    companionState = TrackState::Playing;
  }
  int16_t result = PollCompanion(now, companion, o.maxBytes, companionState);
  if (playState == TrackState::LeadIn && HasMessages(result)) {
    o.AppendTriples(scratch_, scratchLength_ / static_cast<int>(MessageBytes));
  }
}

// --- Chord kinds ----------------------------------------------------------------------------

int16_t CDirectionTrack::ProcessChord(uint32_t now, Output& o, CTrack& companion) {
  switch (playState) {
    case TrackState::StartRequested:
      return ChordStart(now, o, companion);
    case TrackState::Playing:
    case TrackState::LeadIn:
      return ChordPlaying(now, o, companion);
    default:
      ChordSilent(now, companion);
      return 0;
  }
}

int16_t CDirectionTrack::ChordStart(uint32_t now, Output& o, CTrack& companion) {
  if (chordActive == 1) return 0;
  bool quantized = directionKind == 2 || directionKind == 4;
  if (quantized && WaitForChordGrid(now, companion)) return 0;
  replayTime = now;
  ReplayChord(chordOns, o);
  chordActive = 1;
  playState = companionMode == 4 ? TrackState::LeadIn : TrackState::Playing;
  return ResultFromCount(o.count);
}

// True when the start is not to replay now: it waits for the grid line, or hands over
// to the pad's own next note-on (state 1) or to the companion's (state 6).
bool CDirectionTrack::WaitForChordGrid(uint32_t now, CTrack& companion) {
  uint32_t remaining = GridDistance(now);
  if (waiting == 1) {
    if (waitLeft > remaining) return true;
    waiting = 0;
    return false;
  }
  if (NextNoteOnTime() - curTicks <= remaining) {
    playState = TrackState::Playing;
    return true;
  }
  if (companionMode == 1 || companionMode == 4) {
    if (companion.NextNoteOnTime() - curTicks > remaining) return false;
    playState = TrackState::LeadIn;
    return true;
  }
  if (remaining == gridTicks) return false;
  waitLeft = remaining;
  waiting = 1;
  return true;
}

int16_t CDirectionTrack::ChordPlaying(uint32_t now, Output& o, CTrack& companion) {
  if (chordActive == 1 && now - replayTime < holdTime) DropDue(now);
  if (companionMode == 2 && latched == 1) {
    MergeCompanion(now, o, companion, false);
    DropDue(now);
    return ResultFromCount(o.count);
  }
  ChordOwnLoop(now, o, companion);
  ChordCompanion(now, o, companion);
  return ResultFromCount(o.count);
}

void CDirectionTrack::ChordOwnLoop(uint32_t now, Output& o, CTrack& companion) {
  while (IsDue(now)) {
    ForceChannel(pendingMsg);
    // A full buffer leaves the message pending before anything is done for it, so
    // the chord is neither ended nor recorded twice.
    if (!o.HasRoom()) break;
    if (IsNoteOn(pendingMsg)) {
      EndChord(o);
      RecordNote(now);
    }
    bool leadInEnds = companionMode >= 3 && companionMode <= 5;
    if (playState == TrackState::LeadIn && leadInEnds) {
      AppendFlush(o, companion);
      playState = TrackState::Playing;
    }
    if (!EmitOwn(o)) break;
  }
}

void CDirectionTrack::ChordCompanion(uint32_t now, Output& o, CTrack& companion) {
  switch (companionMode) {
    case 1:
      if (latched == 0) {
        MergeCompanion(now, o, companion, true);
      } else {
        CompanionInStep(now, companion);
      }
      break;
    case 2:
      CompanionInStep(now, companion);
      break;
    case 3:
    case 4:
    case 5:
      if (playState == TrackState::LeadIn) {
        MergeCompanion(now, o, companion, true);
      } else {
        CompanionInStep(now, companion);
      }
      break;
    default:
      break;
  }
}

void CDirectionTrack::ChordSilent(uint32_t now, CTrack& companion) {
  while (IsDue(now)) {
    ForceChannel(pendingMsg);
    if (IsNoteOn(pendingMsg)) RecordNote(now);
    ReadNext();
  }
  if (companionMode != 0) CompanionInStep(now, companion);
}

void CDirectionTrack::RecordNote(uint32_t now) {
  bool accumulates = directionKind == 3 || directionKind == 4;
  // An empty chord is begun by this note: measuring the window from an older chordTime
  // would split the first chord after a rewind.
  bool emptyChord = chordOns.GetLength() <= 4;
  if (!accumulates || emptyChord || now - chordTime > chordWindow) {
    if (accumulates) chordTime = now;
    InitChordFile(chordOns);
    InitChordFile(chordOffs);
  }
  chordOns.WriteMessage(0, pendingMsg);
  // The note-off carries the note-on's velocity.
  MidiMessage off{static_cast<uint8_t>(NoteOff | (pendingMsg.status & 0x0F)), pendingMsg.data1,
                  pendingMsg.data2};
  chordOffs.WriteMessage(0, off);
}

// --- Phrase kinds ---------------------------------------------------------------------------

int16_t CDirectionTrack::ProcessPhrase(uint32_t now, Output& o, CTrack& companion,
                                       CTrack& follow) {
  if (captureDue == 1 || IsDue(now)) CapturePhrase(now, follow);
  if (companionMode != 0 && latched != 1) CompanionInStep(now, companion);
  // A grid wait lasts while the pad stays start requested; a new start waits afresh.
  if (playState != TrackState::StartRequested) waiting = 0;
  switch (playState) {
    case TrackState::StartRequested:
      return PhraseStart(now, o, follow);
    case TrackState::Playing:
      if (latched == 1 && companionMode != 0) return MergeCompanion(now, o, companion, true);
      return FollowChanged;
    default:
      return 0;
  }
}

void CDirectionTrack::CapturePhrase(uint32_t now, CTrack& follow) {
  phraseBase = curTicks;
  phraseLast = curTicks;
  captureDue = 0;
  CMemMidiFile& phrase = follow.GetMemFile();
  InitChordFile(phrase);
  // Reads ahead of the clock up to the first pause of phraseGap ticks; the end of the
  // part always ends the phrase.
  while (atEnd == 0 && curTicks - phraseLast < phraseGap) {
    ForceChannel(pendingMsg);
    phrase.WriteMessage(curTicks - phraseBase, pendingMsg);
    phraseLast = curTicks;
    ReadNext();
  }
  phrase.FinishTrack();
  follow.loopLength = phraseLast - phraseBase;
  if (playState == TrackState::Playing) {
    follow.loopStart = now;
    playState = TrackState::StartRequested;
  }
}

int16_t CDirectionTrack::PhraseStart(uint32_t now, Output& o, CTrack& follow) {
  bool quantized = directionKind == 6 || directionKind == 8;
  if (quantized && WaitForPhraseGrid(now)) return 0;
  bool oneShot = directionKind == 7 || directionKind == 8;
  if (oneShot && flushRing == 0 && follow.playState == TrackState::Playing) {
    // Stop first; the next firing starts the phrase afresh.
    follow.playState = TrackState::StopRequested;
    return FollowChanged;
  }
  // The grid kinds stay start requested and fire again at every grid line.
  if (!quantized) playState = TrackState::Playing;
  // The notes the restart leaves behind get ringing note-offs: they sound on as they
  // always did, but a rewind forgets them, and each one left without a note-off held a
  // voice slot of its sample until the sample fell silent.
  AppendFlush(o, follow);
  MarkRing(o.out, o.count);
  follow.playState = TrackState::Playing;
  follow.Rewind(now);
  return o.count > 0 ? ResultFromCount(o.count) : FollowChanged;
}

// The wait is kept as the song time of the grid line to fire at, so that a start on a
// grid line fires on it and several ticks reading one song tick fire once: comparing
// distances to the next line never fired for a start on a line, and a second tick on
// the firing tick made the pad wait a whole grid more.
bool CDirectionTrack::WaitForPhraseGrid(uint32_t now) {
  if (gridTicks == 0) return false;
  const uint32_t sinceLine = now % gridTicks;
  if (waiting == 0) {
    waiting = 1;
    gridLine = sinceLine == 0 ? now : now + GridDistance(now);
  }
  if (static_cast<int32_t>(now - gridLine) < 0) return true;
  gridLine = now - sinceLine + gridTicks;
  return false;
}

// --- Chord files and rewind -----------------------------------------------------------------

void CDirectionTrack::DirRewind(uint32_t start) {
  InitChordFile(chordOns);
  InitChordFile(chordOffs);
  Rewind(start);
}

int16_t CDirectionTrack::ReplayOns(uint8_t* out, int16_t maxBytes, int16_t& outLength) {
  Output o{out, maxBytes, outLength};
  return ReplayChord(chordOns, o);
}

int16_t CDirectionTrack::ReplayOffs(uint8_t* out, int16_t maxBytes, int16_t& outLength) {
  Output o{out, maxBytes, outLength};
  return ReplayChord(chordOffs, o);
}

// --- Archive record -------------------------------------------------------------------------

void CDirectionTrack::Serialize(CArchive& ar) {
  CTrack::Serialize(ar);
  if (ar.IsLoading() && recordLoaded != 1) return;
  ar.Exchange(name);
  ar.Exchange(padIndex).Exchange(directionKind).Exchange(dirSpare1).Exchange(dirSpare2);
  ar.Exchange(companionMode);
  ar.Exchange(holdTime).Exchange(gridTicks).Exchange(chordWindow).Exchange(phraseGap);
  uint8_t links[PadCount * 2] = {};
  if (ar.IsStoring()) {
    for (int i = 0; i < PadCount; ++i) {
      links[2 * i] = static_cast<uint8_t>(padLinks[i]);
      links[2 * i + 1] = static_cast<uint8_t>(padLinks[i] >> 8);
    }
    ar.Write(links, sizeof links);
    return;
  }
  size_t obtained = ar.Read(links, sizeof links);
  // Only whole entries count when the file ends inside the field.
  for (size_t i = 0; i < PadCount && 2 * i + 1 < obtained; ++i) {
    padLinks[i] = static_cast<uint16_t>(links[2 * i] | (links[2 * i + 1] << 8));
  }
}
