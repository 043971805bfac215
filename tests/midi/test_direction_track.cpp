// Pad tracks under Process: the plain family with its companion modes, chord replay
// (immediate, quantized, hold, chord window) and phrase capture into the follow track
// (looping, grid, one-shot), with stop requests and the ring marking.
#include <gtest/gtest.h>

#include <vector>

#include "midi/DirectionTrack.h"
#include "tests/midi/TrackFixture.h"

namespace tracktest {
namespace {

// Scripts assign these to the pad's playState just before a call, as a request that the call then
// handles. The bare numbers expected in state read against them: 0 is a start still requested, 1
// playing, 4 silent and 6 the lead-in. The expected result is 0 when nothing is written, 1 for one
// message and 2 for two or more, so nine bytes still give 2. FollowChanged comes only with no
// bytes from the pad itself.
constexpr int16_t Start = TrackState::StartRequested;
constexpr int16_t Stop = TrackState::StopRequested;

// --- Chord kinds ---------------------------------------------------------------------

TEST(ChordKinds, Kind1ReplaysTheLastNoteOnAtOnceThenHoldsOffItsOwnPart) {
  // The replay at 400 holds only key 64, the latest note-on, at its recorded velocity 80. Entries
  // 100 and 160 ticks after the replay are swallowed; the one 300 ticks after it is heard. That
  // first own note ends the chord before it sounds, and the chord's note-off repeats velocity 80
  // instead of the usual 0x40. The entry at 5000 lies beyond the script, so the part does not run
  // out during it.
  PadRig rig(1, 0);
  rig.pad.midiChan = 2;
  Fill(rig.pad, {{100, On(2, 60, 90)}, {150, On(2, 64, 80)}, {300, Off(2, 60)}, {350, Off(2, 64)},
                 {500, On(2, 67, 70)}, {560, Off(2, 67)},  // inside the hold window
                 {700, On(2, 69, 60)}, {800, Off(2, 69)}, {5000, Off(2, 0)}});
  rig.Rewind();
  rig.Run({
      {.now = 100, .result = 0},
      {.now = 150, .result = 0},
      {.now = 350, .result = 0},
      {.now = 400, .setState = Start, .result = 1, .bytes = {0x92, 64, 80}, .state = 1},
      {.now = 500, .result = 0},
      {.now = 560, .result = 0},
      {.now = 700, .result = 2, .bytes = {0x82, 64, 80, 0x92, 69, 60}},
      {.now = 800, .result = 1, .bytes = {0x82, 69, 0x40}},
      // The dropped note-on at 500 was not recorded: the chord is the one from 700.
      {.now = 900, .setState = Stop, .result = 0, .state = 4},
      {.now = 1000, .setState = Start, .result = 1, .bytes = {0x92, 69, 60}, .state = 1},
  });
}

TEST(ChordKinds, StartBeforeAnyNoteOnReplaysAnEmptyChord) {
  // Nothing has been read by 100, so the replay writes no bytes, yet the pad goes to playing and
  // the empty chord still counts as active. The pad's own note-on at 500, 400 ticks after the
  // start, clears the flag without any note-off because the chord holds no key to end.
  PadRig rig(1, 0);
  Fill(rig.pad, {{500, On(0, 60)}, {5000, Off(0, 60)}});
  rig.Rewind();
  rig.Run({{.now = 100, .setState = Start, .result = 0, .bytes = {}, .state = 1}});
  EXPECT_EQ(rig.pad.chordActive, 1);
  rig.Run({{.now = 500, .result = 1, .bytes = {0x90, 60, 100}}});
  EXPECT_EQ(rig.pad.chordActive, 0);
}

// The chord last played is still the one sounding when the part starts a new pass.
TEST(ChordKinds, LoopingPadKeepsItsChordAcrossARestart) {
  // The single entry is used up by the call at 100, so the replay at 300 can draw only on the
  // chord kept from the earlier pass. If the restart cleared that record, the last step would
  // write nothing, as a start before any note-on does.
  PadRig rig(1, 0);
  Fill(rig.pad, {{100, On(0, 60)}});
  rig.pad.loopLength = 1000;
  rig.Rewind();
  rig.Run({
      {.now = 100, .result = 0},
      {.now = 200, .result = 0},  // restarts the pass at 1000
      {.now = 300, .setState = Start, .result = 1, .bytes = {0x90, 60, 100}, .state = 1},
  });
}

TEST(ChordKinds, Mode4LeadInEndsTheReplayedChordAndGivesWayToTheOwnPart) {
  // Two kinds of note-off appear here and their third byte tells them apart. The replayed chord
  // ends with the velocity it was struck with, 100, as soon as the companion's first note arrives
  // at 500. The companion notes 72 and 74 are ended from the list of sounding notes, with 0x40,
  // when the pad's own note-on at 800 takes over. In this chord kind those note-offs go out ahead
  // of the new note-on.
  PadRig rig(1, 4);
  Fill(rig.pad, {{100, On(0, 60)}, {800, On(0, 62)}, {5000, Off(0, 62)}});
  Fill(rig.companion, {{500, On(0, 72)}, {700, On(0, 74)}, {5000, Off(0, 0)}});
  rig.Rewind();
  rig.Run({
      {.now = 100, .result = 0},
      {.now = 300, .setState = Start, .result = 1, .bytes = {0x90, 60, 100}, .state = 6},
      {.now = 500, .result = 2, .bytes = {0x80, 60, 100, 0x90, 72, 100}, .state = 6},
      {.now = 700, .result = 1, .bytes = {0x90, 74, 100}, .state = 6},
      {.now = 800, .result = 2, .bytes = {0x80, 72, 0x40, 0x80, 74, 0x40, 0x90, 62, 100}, .state = 1},
  });
}

// A note-off of the part that falls in the hold window is dropped, so only the
// replayed chord's own note-offs can end what the replay started, also after the part
// has begun a new pass.
TEST(ChordKinds, ReleaseAfterARestartStillEndsTheReplayedChord) {
  // The part's note-off at 300 comes 100 ticks after the replay and writes nothing, so key 60 is
  // still on when the stop arrives. The note-off at 500 carries 100, the chord's velocity, and not
  // the 64 stored in the part, which shows that it comes from the chord record.
  PadRig rig(1, 0);
  Fill(rig.pad, {{100, On(0, 60)}, {300, Off(0, 60)}});
  rig.pad.loopLength = 600;
  rig.Rewind();
  rig.Run({
      {.now = 100, .result = 0},
      {.now = 200, .setState = Start, .result = 1, .bytes = {0x90, 60, 100}, .state = 1},
      {.now = 300, .result = 0},  // the part's note-off, inside the hold window
      {.now = 400, .result = 0},  // the part starts its pass at 600
      {.now = 500, .setState = Stop, .result = 1, .bytes = {0x80, 60, 100}, .state = 4},
  });
  // The stop has to clear the flag along with writing the note-off, or the chord would still count
  // as sounding on a silent pad.
  EXPECT_EQ(rig.pad.chordActive, 0);
}

// One placement of the third note and the replay it must lead to. The result follows the number of
// messages, so a three-note chord expects 2 and a single note 1.
struct WindowCase {
  const char* name;
  uint32_t thirdNoteAt;
  int16_t result;
  Bytes replay;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. With it a failing case is reported by name instead of by a dump of
// the struct's contents.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class ChordWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ChordWindow, NoteOnsWithinTheWindowOfTheFirstJoinTheChord) {
  // The first note is at 100, so a third note at 220 is 120 ticks later and still joins, while 221
  // is one tick too late and starts a chord of its own. Calling at each tick from 0 to 299 makes
  // the pad read each note on the tick it is due. The limit therefore falls between 220 and 221
  // whether the distance is taken from message times or from call times.
  const WindowCase& c = GetParam();
  PadRig rig(3, 0);
  Fill(rig.pad, {{100, On(0, 60)}, {150, On(0, 64)}, {c.thirdNoteAt, On(0, 67)}, {5000, Off(0, 60)}});
  rig.Rewind();
  std::vector<Step> everyTick;
  for (uint32_t now = 0; now < 300; ++now) everyTick.push_back({.now = now, .result = 0});
  rig.Run(everyTick);
  rig.Run({{.now = 300, .setState = Start, .result = c.result, .bytes = c.replay, .state = 1}});
}

// The name member becomes the last part of the test's name, so it must be unique within the suite
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordWindow,
    ::testing::Values(WindowCase{"At220Joins", 220, 2, {0x90, 60, 100, 0x90, 64, 100, 0x90, 67, 100}},
                      WindowCase{"At221BeginsANewChord", 221, 1, {0x90, 67, 100}}),
    CaseName());

// The two times that decide how a quantized start behaves are nextNoteOnAt, for the pad's own
// part, and the first note-on in companionPart. With companionMode 0 the companion part is left
// empty.
struct QuantizedCase {
  const char* name;
  uint32_t nextNoteOnAt;
  int16_t companionMode;
  std::vector<Entry> companionPart;
  std::vector<Step> script;
};
void PrintTo(const QuantizedCase& c, std::ostream* out) { *out << c.name; }

class QuantizedChordStart : public ::testing::TestWithParam<QuantizedCase> {};

// Part: a note-on at 100 (recorded while silent), its note-off pending at 1100, then the
// next note-on. Started at 1000 on a 240 grid: 200 ticks to the grid line.
TEST_P(QuantizedChordStart, Kind2At1000OnA240Grid) {
  // The step at 100 runs before the case's script so that key 60 is on record as the chord when
  // the start comes. Rewind follows both Fill calls because it puts the tracks back to time 0 on
  // the parts they now hold.
  const QuantizedCase& c = GetParam();
  PadRig rig(2, c.companionMode);
  Fill(rig.pad, {{100, On(0, 60)}, {1100, Off(0, 60)}, {c.nextNoteOnAt, On(0, 62)}, {5000, Off(0, 62)}});
  Fill(rig.companion, c.companionPart);
  rig.Rewind();
  rig.Run({{.now = 100, .result = 0}});
  rig.Run(c.script);
}

// What a replay of the chord recorded at 100 writes: key 60 alone, at its recorded velocity.
const Bytes Replay60 = {0x90, 60, 100};

// The grid line after 1000 is 1200. An own note-on at 1250, 50 ticks past the line, is near enough
// that the pad plays straight on without a replay; one at 1400 is not, so the pad waits for 1200.
// While it waits, the part's note-off at 1100 is passed over in silence. A companion note-on at
// 1150, ahead of the line, starts the lead-in, but one at 1350 makes the replay come at once. A
// start at 960, which is 4 * 240, has nothing to wait for.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantizedChordStart,
    ::testing::Values(
        QuantizedCase{"OwnNoteOnFirstPlaysWithoutReplay", 1250, 0, {},
                      {{.now = 1000, .setState = Start, .result = 0, .state = 1},
                       {.now = 1100, .result = 1, .bytes = {0x80, 60, 0x40}},
                       {.now = 1250, .result = 1, .bytes = {0x90, 62, 100}}}},
        QuantizedCase{"WaitsForTheGridLine", 1400, 0, {},
                      {{.now = 1000, .setState = Start, .result = 0, .state = 0},
                       {.now = 1199, .result = 0, .state = 0},
                       {.now = 1200, .result = 1, .bytes = Replay60, .state = 1}}},
        QuantizedCase{"SecondCallAtTheSameTimeReplaysAtOnce", 1400, 0, {},
                      {{.now = 1000, .setState = Start, .result = 0, .state = 0},
                       {.now = 1000, .result = 1, .bytes = Replay60, .state = 1}}},
        QuantizedCase{"OnTheGridLineReplaysAtOnce", 1400, 0, {},
                      {{.now = 960, .setState = Start, .result = 1, .bytes = Replay60, .state = 1}}},
        QuantizedCase{"CompanionNoteOnFirstHandsOverToTheLeadIn", 1400, 1,
                      {{1150, On(0, 72)}, {5000, Off(0, 72)}},
                      {{.now = 1000, .setState = Start, .result = 0, .state = 6}}},
        QuantizedCase{"LateCompanionNoteOnReplaysAtOnce", 1400, 1,
                      {{1350, On(0, 72)}, {5000, Off(0, 72)}},
                      {{.now = 1000, .setState = Start, .result = 1, .bytes = Replay60, .state = 1}}}),
    CaseName());

// --- Phrase kinds --------------------------------------------------------------------

TEST(PhraseKinds, Kind5CapturesUpToTheGapAndRestartsThePhraseOnAStart) {
  // The capture happens on the first call although the pad is silent, since the rig's Rewind
  // leaves captureDue set. Steps of 480 ticks stay inside the phrase; the 1920 ticks from 960 to
  // 2880 end it, so key 65 is left for the next capture.
  PadRig rig(5, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {480, On(0, 62)}, {960, On(0, 64)}, {2880, On(0, 65)}});
  rig.Rewind();
  rig.Run({{.now = 0, .result = 0, .state = 4}});
  using Captured = std::vector<std::pair<uint32_t, Bytes>>;
  // Reading the follow track's image rewinds it, so this check stands before the start at 1300,
  // which plays from that same image.
  EXPECT_EQ(EntriesOf(rig.follow.GetMemFile()),
            (Captured{{0, {0x90, 60, 100}}, {480, {0x90, 62, 100}}, {960, {0x90, 64, 100}}}));
  // The loop length is the time of the last captured message, counted from the phrase's start, and
  // does not include the gap up to 2880.
  EXPECT_EQ(rig.follow.loopLength, 960u);
  rig.Run({
      {.now = 1300, .setState = Start, .result = FollowChanged, .state = 1,
       .followBytes = Bytes{0x90, 60, 100}},
      {.now = 1780, .result = FollowChanged, .followBytes = Bytes{0x90, 62, 100}},
  });
  // The phrase's times count from the start request: its entry at 480 falls due at 1300 + 480 =
  // 1780, where the script expects key 62.
  EXPECT_EQ(rig.follow.loopStart, 1300u);
  EXPECT_EQ(rig.follow.playState, TrackState::Playing);
  // The next phrase is captured when it falls due and replaces the playing one; the
  // notes the restart leaves sounding get ringing note-offs, which free their voices'
  // slots and let them sound on.
  rig.Run({{.now = 2880, .result = 2, .bytes = {0x80, 60, 0x80, 0x80, 62, 0x80}, .state = 1,
            .followBytes = Bytes{0x90, 65, 100}}});
  // The new phrase counts from the time it fell due, so its first note sounds in that same step.
  EXPECT_EQ(rig.follow.loopStart, 2880u);
}

TEST(PhraseKinds, Kind6FiresOnTheGridLineAndAgainAtEachFollowingOne) {
  // The phrase that fires at 1200 begins with the note-off from 1100, which is why that is the
  // first thing heard. The next note-on lies 150 or 300 ticks into the phrase, so it falls due at
  // 1350 or at 1500. Only the first of these comes before the restart at 1440, and that decides
  // whether the restart has a sounding note to end.
  for (uint32_t nextNoteOnAt : {1250u, 1400u}) {
    SCOPED_TRACE("next note-on at " + std::to_string(nextNoteOnAt));
    PadRig rig(6, 0);
    Fill(rig.pad, {{100, On(0, 60)}, {1100, Off(0, 60)}, {nextNoteOnAt, On(0, 62)}, {6000, Off(0, 62)}});
    rig.Rewind();
    rig.Run({
        {.now = 100, .result = 0},
        {.now = 1000, .setState = Start, .result = 0, .state = 0},
        {.now = 1000, .result = 0},
        {.now = 1199, .result = 0},
        {.now = 1200, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x80, 60, 0x40}},
        {.now = 1300, .result = 0},
        {.now = 1439, .result = 0},
    });
    // With the next note-on at 1250 the phrase fired at 1200 has sounded key 62 by now:
    // the restart ends it with a ringing note-off.
    if (nextNoteOnAt == 1250) {
      // The ringing note-off is written by the pad itself, so the result counts that message and
      // FollowChanged is not returned.
      rig.Run({{.now = 1440, .result = 1, .bytes = {0x80, 62, 0x80}, .state = 0}});
    } else {
      rig.Run({{.now = 1440, .result = FollowChanged, .state = 0}});
    }
    // The restart moves the phrase's start to the new grid line in both cases, whether or not a
    // note had to be ended.
    EXPECT_EQ(rig.follow.loopStart, 1440u);
  }
}

// A phrase pad of the given kind run through a script.
struct PhraseScript {
  const char* name;
  int16_t kind;
  std::vector<Step> script;
};

class GridPhraseStart : public ::testing::TestWithParam<PhraseScript> {};

// Kinds 6 and 8 fire at every grid line while start requested, whatever tick the press
// lands on, and several calls on one song tick (several engine ticks reading it) fire
// once. Part: a phrase at 0 and 100, the next one far off; a 240 grid.
TEST_P(GridPhraseStart, FiresAtEveryGridLineWhileHeld) {
  // The call at 0 captures the phrase while the pad is silent, so the case's script starts with a
  // phrase ready to fire. Steps that leave followBytes unset still poll the follow track; only the
  // comparison is left out.
  const PhraseScript& c = GetParam();
  PadRig rig(c.kind, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {100, Off(0, 60)}, {6000, On(0, 62)}, {9000, Off(0, 62)}});
  rig.Rewind();
  rig.Run({{.now = 0, .result = 0}});
  rig.Run(c.script);
}

// Whether a restart writes a ringing note-off depends on when the follow track was last polled. In
// the first case the phrase's note-off, due at 960 + 100 = 1060, is read by the poll at 1199, so
// nothing sounds at 1200. In the second there is no poll between 1201 and 1440, so the note-off
// due at 1300 is still unread and key 60 has to be ended. A call that first comes at 1700 still
// fires for the line at 1680. After a stop, a press at 1500 waits for 1680 = 7 * 240.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridPhraseStart,
    ::testing::Values(
        PhraseScript{"Kind6PressOnAGridLineFiresOnIt", 6,
                 {{.now = 960, .setState = Start, .result = FollowChanged, .state = 0,
                   .followBytes = Bytes{0x90, 60, 100}},
                  {.now = 960, .result = 0},
                  {.now = 1199, .result = 0},
                  {.now = 1200, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x90, 60, 100}}}},
        PhraseScript{"Kind6TwoTicksOnTheFiringTickFireOnce", 6,
                 {{.now = 1000, .setState = Start, .result = 0},
                  {.now = 1200, .result = FollowChanged},
                  {.now = 1200, .result = 0},
                  {.now = 1201, .result = 0},
                  {.now = 1440, .result = 1, .bytes = {0x80, 60, 0x80}},  // the note the restart leaves
                  {.now = 1440, .result = 0},
                  {.now = 1700, .result = 1, .bytes = {0x80, 60, 0x80}}}},  // a tick past the line at 1680
        PhraseScript{"Kind6ANewPressWaitsAfresh", 6,
                 {{.now = 1000, .setState = Start, .result = 0},
                  {.now = 1200, .result = FollowChanged},
                  {.now = 1300, .setState = Stop, .result = 0, .state = 4},
                  {.now = 1500, .setState = Start, .result = 0},
                  {.now = 1679, .result = 0},
                  {.now = 1680, .result = FollowChanged}}},
        PhraseScript{"Kind8AlternatesStartAndStopOnTheLines", 8,
                 {{.now = 240, .setState = Start, .result = FollowChanged, .followBytes = Bytes{0x90, 60, 100}},
                  {.now = 240, .result = 0, .followBytes = Bytes{}},
                  {.now = 480, .result = FollowChanged, .followBytes = Bytes{0x80, 60, 0x40}},
                  {.now = 480, .result = 0, .followBytes = Bytes{}},
                  {.now = 720, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x90, 60, 100}},
                  {.now = 720, .result = 0},
                  {.now = 960, .result = FollowChanged, .followBytes = Bytes{0x80, 60, 0x40}}}}),
    CaseName());

class PhrasePadWhosePartRanOut : public ::testing::TestWithParam<PhraseScript> {};

// A pad that does not loop and whose part is one phrase has read it all at its first
// capture. It still starts the phrase when pressed, and its release stops it.
TEST_P(PhrasePadWhosePartRanOut, StartsAndStopsTheCapturedPhrase) {
  // The idle call at 10 expects 0 and a silent pad: running out of its part while silent must not
  // make a phrase pad report TrackEnded, as a plain pad does when it ends while playing.
  const PhraseScript& c = GetParam();
  PadRig rig(c.kind, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {200, Off(0, 60)}});
  // This applies to the pad alone. The rig sets the follow track's looping from the pad's kind, so
  // the captured phrase of kinds 5 and 6 still loops.
  rig.pad.looping = 0;
  rig.Rewind();
  rig.Run({{.now = 0, .result = 0}, {.now = 10, .result = 0, .state = 4}});
  rig.Run(c.script);
  // The release reaches the follow track as a stop request, and its poll in the script's last step
  // turns that into silence.
  EXPECT_EQ(rig.follow.playState, TrackState::Silent);
}

// Both releases come before the phrase's own note-off, which lies 200 ticks in: 50 ticks after the
// start for kind 5, 60 after the grid line for kind 6. The note-off heard is therefore the one
// made by the stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhrasePadWhosePartRanOut,
    ::testing::Values(
        PhraseScript{"Kind5", 5,
                   {{.now = 50, .setState = Start, .result = FollowChanged, .state = 1,
                     .followBytes = Bytes{0x90, 60, 100}},
                    {.now = 100, .setState = Stop, .result = 0, .state = 4,
                     .followBytes = Bytes{0x80, 60, 0x40}}}},
        PhraseScript{"Kind6", 6,
                   {{.now = 50, .setState = Start, .result = 0},
                    {.now = 240, .result = FollowChanged, .followBytes = Bytes{0x90, 60, 100}},
                    {.now = 300, .setState = Stop, .result = 0, .state = 4,
                     .followBytes = Bytes{0x80, 60, 0x40}}}}),
    CaseName());

// flushRing picks between the two ways a one-shot that is pressed again gives up its sounding
// note.
struct OneShotCase {
  const char* name;
  uint32_t flushRing;
  std::vector<Step> script;
};
void PrintTo(const OneShotCase& c, std::ostream* out) { *out << c.name; }

class OneShotRestart : public ::testing::TestWithParam<OneShotCase> {};

TEST_P(OneShotRestart, Kind7StartWhileThePhrasePlays) {
  const OneShotCase& c = GetParam();
  PadRig rig(7, 0);
  // Set before Rewind, because that is where the rig copies the pad's ring setting to the
  // companion and the follow track.
  rig.pad.flushRing = c.flushRing;
  Fill(rig.pad, {{0, On(0, 60)}, {200, Off(0, 60)}, {2000, On(0, 62)}});
  rig.Rewind();
  rig.Run({
      {.now = 0, .result = 0},
      {.now = 100, .setState = Start, .result = FollowChanged, .state = 1,
       .followBytes = Bytes{0x90, 60, 100}},
  });
  // Starting the phrase must leave the follow track as a one-shot, the way the rig prepared it for
  // kind 7.
  EXPECT_EQ(rig.follow.looping, 0u);
  rig.Run(c.script);
}

// The phrase's note-off is due at 100 + 200 = 300, so key 60 is still sounding at 150 in both
// cases. Without ringing, the restart takes two calls: the first stops the phrase and leaves the
// start requested, the second plays it from its beginning. With ringing, one call writes the
// marked note-off and starts the phrase again.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneShotRestart,
    ::testing::Values(
        OneShotCase{"StopsFirstThenStartsAfresh", 0,
                    {{.now = 150, .setState = Start, .result = FollowChanged, .state = 0,
                      .followBytes = Bytes{0x80, 60, 0x40}},
                     {.now = 160, .result = FollowChanged, .state = 1,
                      .followBytes = Bytes{0x90, 60, 100}}}},
        OneShotCase{"RingingRestartsAtOnce", 1,
                    {{.now = 150, .setState = Start, .result = 1, .bytes = {0x80, 60, 0x80}, .state = 1,
                      .followBytes = Bytes{0x90, 60, 100}}}}),
    CaseName());

TEST(PhraseKinds, Kind8StopsThePlayingOneShotAtOneGridLineAndRestartsItAtTheNext) {
  // The phrase starts at 240, so its note-off is due at 340, after the poll at 300 and before the
  // one at 480. Key 60 is thus still on at 480, where the grid line stops the phrase instead of
  // restarting it. The pad stays start requested throughout, which is what lets the line at 720
  // start the phrase again.
  PadRig rig(8, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {100, Off(0, 60)}, {3000, On(0, 62)}, {6000, Off(0, 62)}});
  rig.Rewind();
  rig.Run({
      {.now = 0, .result = 0},
      {.now = 100, .setState = Start, .result = 0},
      {.now = 240, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x90, 60, 100}},
      {.now = 300, .result = 0, .followBytes = Bytes{}},
      {.now = 480, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x80, 60, 0x40}},
      {.now = 481, .result = 0, .followBytes = Bytes{}},
      {.now = 720, .result = FollowChanged, .state = 0, .followBytes = Bytes{0x90, 60, 100}},
  });
}

// followState is the follow track's state right after the pad's stop, before the follow track has
// been polled.
struct PhraseStopCase {
  const char* name;
  int16_t kind;
  int16_t followState;
};
void PrintTo(const PhraseStopCase& c, std::ostream* out) { *out << c.name; }

class PhraseStop : public ::testing::TestWithParam<PhraseStopCase> {};

TEST_P(PhraseStop, LoopingPhrasesStopWithThePadOneShotsPlayOn) {
  const PhraseStopCase& c = GetParam();
  PadRig rig(c.kind, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {200, Off(0, 60)}, {2000, On(0, 62)}});
  rig.Rewind();
  rig.Run({{.now = 0, .result = 0}});
  // The follow track is set playing by hand, so the stop is tested without a start request or a
  // wait for a grid line.
  rig.follow.Rewind(0);
  rig.follow.playState = TrackState::Playing;
  rig.pad.playState = Stop;
  int16_t length = 0;
  uint8_t out[128];
  // Process is called directly because the rig's Run would poll the follow track afterwards, and
  // that poll would turn a stop request into silence before it could be checked. The pad has no
  // sounding notes of its own, so the stop writes nothing.
  EXPECT_EQ(rig.pad.Process(10, out, SongLimit, length, rig.companion, rig.follow), 0);
  EXPECT_EQ(rig.pad.playState, TrackState::Silent);
  EXPECT_EQ(rig.follow.playState, c.followState);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhraseStop,
                         ::testing::Values(PhraseStopCase{"Kind5", 5, Stop},
                                           PhraseStopCase{"Kind6", 6, Stop},
                                           PhraseStopCase{"Kind7", 7, TrackState::Playing},
                                           PhraseStopCase{"Kind8", 8, TrackState::Playing}),
                         CaseName());

TEST(PhraseStop, Kind5StopEndsTheFollowTracksNotesOnItsNextPoll) {
  // The stop comes 10 ticks after the start, well before the phrase's own note-off 100 ticks in.
  // The pad writes nothing itself; the note-off appears in the follow track's poll within the same
  // step.
  PadRig rig(5, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {100, Off(0, 60)}, {2000, On(0, 62)}});
  rig.Rewind();
  rig.Run({
      {.now = 0, .result = 0},
      {.now = 10, .setState = Start, .result = FollowChanged, .state = 1,
       .followBytes = Bytes{0x90, 60, 100}},
      {.now = 20, .setState = Stop, .result = 0, .state = 4, .followBytes = Bytes{0x80, 60, 0x40}},
  });
  EXPECT_EQ(rig.follow.playState, TrackState::Silent);
}

// --- Plain kind with companion modes --------------------------------------------------

TEST(PlainKind, Mode2PlaysTheCompanionWhileLatchedAndThePadOtherwise) {
  // Both parts have messages due at the same times, so the bytes show which one is heard. The
  // companion's notes are stored on channel 0 and come out on the pad's channel 1. When the latch
  // is released at 300 only key 62 is written, so the pad had moved past its entries at 100 and
  // 200 while the companion was playing.
  PadRig rig(0, 2);
  rig.pad.midiChan = 1;
  Fill(rig.pad, {{100, On(1, 60)}, {200, Off(1, 60)}, {300, On(1, 62)}, {400, Off(1, 62)}, {5000, Off(1, 0)}});
  Fill(rig.companion,
       {{100, On(0, 72)}, {200, Off(0, 72)}, {300, On(0, 74)}, {400, Off(0, 74)}, {5000, Off(0, 0)}});
  rig.Rewind();
  rig.Run({
      {.now = 100, .setState = Start, .result = 1, .bytes = {0x91, 72, 100}, .setLatched = 1},
      {.now = 200, .result = 1, .bytes = {0x81, 72, 64}},
      {.now = 300, .result = 1, .bytes = {0x91, 62, 100}, .state = 1, .setLatched = 0},
      {.now = 400, .result = 1, .bytes = {0x81, 62, 64}},
  });
}

TEST(PlainKind, Mode3NeitherSoundsNorAdvancesUnlessSilent) {
  // In this mode a start request stays pending, and the playing and lead-in states write nothing
  // either.
  PadRig rig(0, 3);
  Fill(rig.pad, {{100, On(0, 60)}, {200, Off(0, 60)}, {300, On(0, 62)}});
  rig.Rewind();
  rig.Run({
      {.now = 100, .setState = Start, .result = 0, .state = 0},
      {.now = 150, .setState = TrackState::Playing, .result = 0},
      {.now = 160, .setState = TrackState::LeadIn, .result = 0},
  });
  // curTicks is the time of the message waiting to be read. It is still 100 after calls at 100,
  // 150 and 160, so none of them took a message; the silent call at 250 then passes 100 and 200
  // and leaves it at 300.
  EXPECT_EQ(rig.pad.curTicks, 100u);
  rig.Run({{.now = 250, .setState = TrackState::Silent, .result = 0}});
  EXPECT_EQ(rig.pad.curTicks, 300u);
  // Nothing has sounded in this mode, so one note is entered by hand in each track's list. The
  // stop must then end the pad's note first and the companion's after it.
  rig.pad.TrackNote(On(0, 64));
  rig.companion.TrackNote(On(0, 76));
  rig.Run({{.now = 260, .setState = Stop, .result = 2, .bytes = {0x80, 64, 0x40, 0x80, 76, 0x40}, .state = 4}});
}

TEST(PlainKind, Mode4LeadInIsHeardUntilThePadsOwnPartBegins) {
  // Unlike the chord kind in this mode, a plain pad takes one companion note into the lead-in and
  // holds it: key 74 at 300 is not written. At 500 the pad's own note-on goes out first and the
  // held key 72 is ended after it, the reverse of the chord kind's order.
  PadRig rig(0, 4);
  Fill(rig.pad, {{500, On(0, 60)}, {600, Off(0, 60)}, {5000, Off(0, 0)}});
  Fill(rig.companion, {{100, On(0, 72)}, {300, On(0, 74)}, {5000, Off(0, 0)}});
  rig.Rewind();
  rig.Run({
      {.now = 50, .result = 0},
      {.now = 100, .setState = Start, .result = 1, .bytes = {0x90, 72, 100}, .state = 6},
      {.now = 300, .result = 0, .state = 6},
      {.now = 500, .result = 2, .bytes = {0x90, 60, 100, 0x80, 72, 0x40}, .state = 1},
      {.now = 600, .result = 1, .bytes = {0x80, 60, 64}},
  });
}

struct LeadInCase {
  const char* name;
  int16_t mode;
};

class KeyboardLeadIn : public ::testing::TestWithParam<LeadInCase> {};

// A start from the keyboard comes in a tick of its own, after the idle tick of the same
// song time: the lead-in still hears the companion's note due then, as a replayed
// start does, and holds it until the pad's own part begins.
TEST_P(KeyboardLeadIn, IsHeardAfterTheIdleTickOfTheSameSongTime) {
  // The idle call at 100 has already gone past the companion's note due then, yet the start at the
  // same song time must still sound it. Key 70, over by 10, must not come back.
  PadRig rig(0, GetParam().mode);
  Fill(rig.pad, {{500, On(0, 60)}, {600, Off(0, 60)}, {5000, Off(0, 0)}});
  Fill(rig.companion, {{0, On(0, 70)}, {10, Off(0, 70)}, {100, On(0, 72)}, {300, On(0, 74)}, {5000, Off(0, 0)}});
  rig.Rewind();
  rig.Run({
      {.now = 0, .result = 0},
      {.now = 50, .result = 0},
      {.now = 100, .result = 0},
      {.now = 100, .setState = Start, .result = 1, .bytes = {0x90, 72, 100}, .state = 6},
      {.now = 300, .result = 0, .state = 6},
      {.now = 500, .result = 2, .bytes = {0x90, 60, 100, 0x80, 72, 0x40}, .state = 1},
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardLeadIn,
                         ::testing::Values(LeadInCase{"Mode4", 4}, LeadInCase{"Mode5", 5}), CaseName());

TEST(PlainKind, LoopingPadWithALoopOfNoLengthPlaysOnceAndStaysAtItsEnd) {
  // No loop length is set here. If the part started again after its last message, key 60 would
  // sound a second time at 200 or 300; the pad must stay in the playing state and write nothing.
  PadRig rig(0, 0);
  Fill(rig.pad, {{0, On(0, 60)}, {100, Off(0, 60)}});
  rig.Rewind();
  // A pad that does not loop would end here with TrackEnded, so the steps below mean something
  // only if looping is on by default.
  ASSERT_EQ(rig.pad.looping, 1u);
  rig.Run({
      {.now = 0, .setState = Start, .result = 1, .bytes = {0x90, 60, 100}, .state = 1},
      {.now = 100, .result = 1, .bytes = {0x80, 60, 64}},
      {.now = 200, .result = 0, .state = 1},
      {.now = 300, .result = 0, .state = 1},
  });
}

TEST(PlainKind, OwnMessagesAreAlwaysForcedToTheChannelAndLimitedTo42) {
  // The part is stored on channel 0 and forceChannel is off, yet the output starts with 0x95. Of
  // the 50 notes due at 100, 41 make 123 bytes, still under the limit of 125; the 42nd brings the
  // length to 126, past the limit but inside the 128-byte buffer.
  PadRig rig(0, 0);
  rig.pad.forceChannel = 0;
  rig.pad.midiChan = 5;
  std::vector<Entry> part;
  for (uint8_t key = 0; key < 50; ++key) part.push_back({100, On(0, key)});
  part.push_back({5000, Off(0, 0)});
  Fill(rig.pad, part);
  rig.Rewind();
  rig.pad.playState = Start;
  GuardedBuffer buffer;
  int16_t length = 0;
  EXPECT_EQ(rig.pad.Process(100, buffer.Data(), SongLimit, length, rig.companion, rig.follow), 2);
  EXPECT_EQ(length, 126);
  EXPECT_EQ(Hex(buffer.Written(3)), Hex({0x95, 0, 100}));
  EXPECT_TRUE(buffer.GuardIntact(SongLimit));
  EXPECT_EQ(rig.pad.playState, TrackState::Playing);
  // Key 42 is the 43rd note. It stays pending for a later call, so stopping at the limit loses no
  // message.
  EXPECT_EQ(rig.pad.pendingMsg.data1, 42);
}

TEST(PlainKind, PadThatDoesNotLoopEndsOnTheCallAfterItsLastMessage) {
  // The call that writes the last message still reports it normally and leaves the pad playing;
  // the end shows only on the following call, together with the change to silent.
  PadRig rig(0, 0);
  Fill(rig.pad, {{0, On(0, 60)}});
  rig.pad.looping = 0;
  rig.Rewind();
  rig.Run({
      {.now = 0, .setState = Start, .result = 1, .bytes = {0x90, 60, 100}, .state = 1},
      {.now = 10, .result = TrackEnded, .state = 4},
  });
}

// --- Stop requests and the ring marking ----------------------------------------------

struct RingCase {
  // stopBytes is the whole output of the stop, so it fixes the order of the note-offs as well as
  // their marking.
  const char* name;
  uint32_t flushRing;
  Bytes stopBytes;
};
void PrintTo(const RingCase& c, std::ostream* out) { *out << c.name; }

class StopMarking : public ::testing::TestWithParam<RingCase> {};

// A kind 1 pad in mode 2: its replayed chord is active while, latched, it plays the
// companion, whose first note the pad tracks too. The stop ends all three.
TEST_P(StopMarking, FlushRingMarksEveryTripleOfTheStop) {
  // The companion's note at 300 comes 100 ticks after the replay and is still heard: the hold
  // window mutes the pad's own part, not a latched companion. It does not end the chord either, so
  // the chord is still active at the stop. Key 72 gets two note-offs because the pad and the
  // companion both list it as sounding.
  const RingCase& c = GetParam();
  PadRig rig(1, 2);
  rig.pad.midiChan = 2;
  rig.pad.flushRing = c.flushRing;
  Fill(rig.pad, {{100, On(2, 60, 90)}, {5000, Off(2, 60)}});
  Fill(rig.companion, {{300, On(0, 72)}, {5000, Off(0, 72)}});
  rig.Rewind();
  rig.Run({
      {.now = 100, .result = 0},
      {.now = 200, .setState = Start, .result = 1, .bytes = {0x92, 60, 90}, .state = 1},
      {.now = 300, .result = 1, .bytes = {0x92, 72, 100}, .setLatched = 1},
      {.now = 350, .setState = Stop, .result = 2, .bytes = c.stopBytes, .state = 4},
  });
}

// Without ringing, the chord's note-off keeps its recorded velocity 90 while the tracked notes use
// 0x40. With ringing, all three carry 0x80, which is outside MIDI's data range of 0 to 127 and so
// cannot be mistaken for a velocity.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopMarking,
    ::testing::Values(
        RingCase{"PlainNoteOffs", 0, {0x82, 72, 0x40, 0x82, 60, 90, 0x82, 72, 0x40}},
        RingCase{"Ringing", 1, {0x82, 72, 0x80, 0x82, 60, 0x80, 0x82, 72, 0x80}}),
    CaseName());

}  // namespace
}  // namespace tracktest
