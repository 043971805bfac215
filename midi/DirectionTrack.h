// A pad track: a track whose own messages are the pad's part, plus the direction that
// says how the pad answers a start while the song runs: plain (play from where the clock
// stands), chord (replay the chord sounding in the part, at once or on the grid) or
// phrase (capture the coming phrase into the follow track and restart it on a start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/Track.h"

class CDirectionTrack : public CTrack {
  DECLARE_SERIAL(CDirectionTrack)

 public:
  static constexpr int PadCount = 16;
  static constexpr size_t ScratchBytes = 128;

  CDirectionTrack();

  // One engine tick for the pad: like Poll, but by the direction, with the pad's
  // companion and follow tracks. Returns TrackEnded, 0, 1, 2 (messages in out) or
  // FollowChanged (none for the caller). A phrase restart that cuts notes of the follow
  // track returns their note-offs (1 or 2) rather than FollowChanged. out holds maxBytes + 3 bytes. Allocates nothing
  // beyond regrowing the chord and phrase files past their largest size so far.
  int16_t Process(uint32_t now, uint8_t* out, int16_t maxBytes, int16_t& outLength,
                  CTrack& companion, CTrack& follow);

  // Empties the recorded chord, then rewinds the track; chordActive is kept. For the
  // song's rewind at Start: a pass that begins during the performance keeps the chord.
  void DirRewind(uint32_t start);
  // Append the recorded chord's note-ons (note-offs) at out + outLength while outLength
  // is at most maxBytes, without channel forcing or note tracking; the count appended.
  int16_t ReplayOns(uint8_t* out, int16_t maxBytes, int16_t& outLength);
  int16_t ReplayOffs(uint8_t* out, int16_t maxBytes, int16_t& outLength);
  // Records pendingMsg (a note-on) into the chord, anew or adding to it by the kind.
  void RecordNote(uint32_t now);

  void Serialize(CArchive& ar) override;

  bool IsChordKind() const { return directionKind >= 1 && directionKind <= 4; }
  bool IsPhraseKind() const { return directionKind >= 5 && directionKind <= 8; }

  CMemMidiFile chordOns;
  CMemMidiFile chordOffs;
  uint8_t chordActive = 0;
  uint32_t chordTime = 0;
  uint32_t replayTime = 0;
  uint32_t phraseLast = 0;
  uint32_t phraseBase = 0;
  uint32_t waitLeft = 0;
  uint32_t gridLine = 0;  // phrase kinds: song time of the grid line a waiting start fires at
  std::string name = "unnamed";
  int16_t padIndex = 0;
  int16_t directionKind = 0;
  int16_t dirSpare1 = 0;
  int16_t companionMode = 0;
  int16_t dirSpare2 = 0;
  uint32_t holdTime = 240;
  uint32_t gridTicks = 240;
  uint32_t chordWindow = 120;
  uint32_t phraseGap = 960;
  uint16_t padLinks[PadCount] = {};
  uint32_t latched = 0;
  uint32_t captureDue = 0;
  uint32_t waiting = 0;

 private:
  struct Output;

  int16_t StopRequest(Output& o, CTrack& companion, CTrack& follow);

  int16_t ProcessPlain(uint32_t now, Output& o, CTrack& companion);
  void PlainOwnLoop(uint32_t now, Output& o);
  void LeadInLoop(uint32_t now, Output& o, CTrack& companion);

  int16_t ProcessChord(uint32_t now, Output& o, CTrack& companion);
  int16_t ChordStart(uint32_t now, Output& o, CTrack& companion);
  bool WaitForChordGrid(uint32_t now, CTrack& companion);
  int16_t ChordPlaying(uint32_t now, Output& o, CTrack& companion);
  void ChordOwnLoop(uint32_t now, Output& o, CTrack& companion);
  void ChordCompanion(uint32_t now, Output& o, CTrack& companion);
  void ChordSilent(uint32_t now, CTrack& companion);

  int16_t ProcessPhrase(uint32_t now, Output& o, CTrack& companion, CTrack& follow);
  void CapturePhrase(uint32_t now, CTrack& follow);
  int16_t PhraseStart(uint32_t now, Output& o, CTrack& follow);
  bool WaitForPhraseGrid(uint32_t now);

  bool EmitOwn(Output& o);
  void DropDue(uint32_t now);
  uint32_t GridDistance(uint32_t now) const;
  int16_t ReplayChord(CMemMidiFile& chord, Output& o);
  void EndChord(Output& o);
  void AppendFlush(Output& o, CTrack& track);
  int16_t PollCompanion(uint32_t now, CTrack& companion, int16_t maxBytes, int16_t state);
  int16_t MergeCompanion(uint32_t now, Output& o, CTrack& companion, bool endsChord);
  void CompanionInStep(uint32_t now, CTrack& companion);

  uint8_t scratch_[ScratchBytes] = {};
  int16_t scratchLength_ = 0;
};
