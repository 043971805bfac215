// CTrack against the song clock: pace, looping, stop requests, note tracking, channel
// and velocity rules, the output limit and the loop-length helpers.
#include <gtest/gtest.h>

#include <vector>

#include "midi/Track.h"
#include "tests/midi/TrackFixture.h"

namespace tracktest {
namespace {

// Drives a track through polls at chosen clock values and compares the bytes, result and state of
// each poll with the expected ones. The playback cases share one order: Fill stores timed
// messages, settings follow, Rewind ties the first message to a start time, and only then is the
// state set to Playing. This helper does the last two steps, so a case that needs a silent track
// calls Rewind by itself. The later cases check the loop-length helpers, the look-ahead for the
// next note-on, and what Reset and StartEmpty keep or replace.
CTrack& Playing(CTrack& track, uint32_t start = 0) {
  track.Rewind(start);
  track.playState = TrackState::Playing;
  return track;
}

TEST(TrackPoll, SilentTrackKeepsPaceWithTheClock) {
  CTrack track;
  // The poll at 1000 passes the messages at 0, 480 and 960 without output. Switching to Playing at
  // 1200 therefore finds no backlog to send, and the next bytes are those of the message at 1440.
  Fill(track, {{0, On(0, 60)}, {480, Off(0, 60)}, {960, On(0, 62)}, {1440, On(0, 64)}});
  track.Rewind(0);
  RunPollScript(track, {
                           {.now = 1000, .result = 0, .bytes = {}, .state = TrackState::Silent},
                           {.now = 1200, .setState = TrackState::Playing, .result = 0},
                           {.now = 1440, .result = 1, .bytes = {0x90, 64, 100}},
                       });
}

TEST(TrackPoll, LoopingTrackRestartsEveryLoopLength) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}});
  // Passes are spaced from the loop's own start, not from the poll that notices them: after a poll
  // at 3000 the next pass still begins at 3840, which is 2 x 1920.
  track.loopLength = 1920;
  RunPollScript(Playing(track), {
                                    {.now = 0, .result = 1, .bytes = {0x90, 60, 100}},
                                    {.now = 1000, .result = 0},
                                    {.now = 1919, .result = 0},
                                    {.now = 1920, .result = 1, .bytes = {0x90, 60, 100}},
                                    {.now = 3000, .result = 0},
                                    {.now = 3840, .result = 1, .bytes = {0x90, 60, 100}},
                                });
}

// A loop of no length has nothing to repeat: replaying every message at once on each
// poll turned a fresh recording or a stored part into a machine-gun of its notes.
TEST(TrackPoll, LoopLengthZeroPlaysOnceAndStaysAtItsEnd) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}, {100, Off(0, 60)}, {200, On(0, 62)}});
  // The result separates one message from several and is no count: these three give 2, and so do
  // the forty-two messages and the five note-offs in later cases.
  const Bytes all = {0x90, 60, 100, 0x80, 60, 64, 0x90, 62, 100};
  RunPollScript(Playing(track), {
                                    {.now = 250, .result = 2, .bytes = all},
                                    {.now = 300, .result = 0, .state = TrackState::Playing},
                                    {.now = 90000, .result = 0},
                                    // A stop request is still served: the note at 200 ends.
                                    {.now = 90001, .setState = TrackState::StopRequested, .result = 1,
                                     .bytes = {0x80, 62, 0x40}, .state = TrackState::Silent},
                                });
}

TEST(TrackPoll, NonLoopingTrackEndsOnThePollAfterItsLastMessage) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}, {100, Off(0, 60)}});
  // Without looping the last message at 100 is still reported as 1. The end gets a poll of its own
  // at 150, and later polls repeat TrackEnded while the track stays silent.
  track.looping = 0;
  RunPollScript(Playing(track), {
                                    {.now = 0, .result = 1, .bytes = {0x90, 60, 100}},
                                    {.now = 100, .result = 1, .bytes = {0x80, 60, 64}},
                                    {.now = 150, .result = TrackEnded, .state = TrackState::Silent},
                                    {.now = 5000, .result = TrackEnded},
                                });
}

TEST(TrackPoll, EmptyTrackTurnsLoopingOffAndEndsAtOnce) {
  CTrack track;
  Fill(track, {});
  Playing(track);
  // The flag is off before the first poll, so filling or rewinding has cleared it already. The
  // poll can then report the end instead of looping over nothing.
  EXPECT_EQ(track.looping, 0u);
  EXPECT_FALSE(track.HasEvents());
  RunPollScript(track, {{.now = 0, .result = TrackEnded, .state = TrackState::Silent}});
}

struct StopCase {
  const char* name;
  // Chooses the last byte of the note-offs sent by the stop: 0x40 for 0 and 0x80 for 1.
  uint32_t flushRing;
  bool heard;  // whether the notes were sounded before the stop
  int16_t result;
  Bytes bytes;
};
// GoogleTest finds this overload by argument-dependent lookup, so a failing case is shown by its
// name and not as raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class TrackStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TrackStop, EndsSoundingNotesAndFallsSilent) {
  const StopCase& c = GetParam();
  CTrack track;
  // The note-off at 500 lies beyond the last poll at 30, so any note-off in the output comes from
  // the stop request and not from the file.
  Fill(track, {{0, On(0, 60)}, {10, On(0, 64)}, {500, Off(0, 60)}});
  // The messages are stored on channel 0, yet the note-offs are expected as 0x83: forceChannel is
  // on by default and moves the notes to this channel.
  track.midiChan = 3;
  track.flushRing = c.flushRing;
  track.Rewind(0);
  // In the unheard case the state stays Silent during the poll at 10. The two note-ons then pass
  // without being sent or tracked, and the stop request has nothing to end.
  if (c.heard) track.playState = TrackState::Playing;
  PollOnce(track, 10);
  // The poll at 30 shows that the stop is served once: the track is silent by then and repeats no
  // note-off.
  RunPollScript(track, {
                           {.now = 20,
                            .setState = TrackState::StopRequested,
                            .result = c.result,
                            .bytes = c.bytes,
                            .state = TrackState::Silent},
                           {.now = 30, .result = 0},
                       });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackStop,
    ::testing::Values(StopCase{"TwoNotes", 0, true, 2, {0x83, 60, 0x40, 0x83, 64, 0x40}},
                      StopCase{"TwoNotesRinging", 1, true, 2, {0x83, 60, 0x80, 0x83, 64, 0x80}},
                      StopCase{"NothingSounding", 0, false, 0, {}}),
    CaseName());

TEST(TrackNotes, SeventhNoteIsEmittedButNotTrackedAndNoteOffsMatchKeysOnly) {
  CTrack track;
  std::vector<Entry> entries;
  // Keys 60 to 66 are seven note-ons at the same time, one more than the track has slots for.
  for (uint8_t key = 60; key <= 66; ++key) entries.push_back({0, On(0, key)});
  entries.push_back({10, Off(5, 66)});  // the untracked seventh: matches no slot
  entries.push_back({10, Off(5, 60)});  // another channel, same key: frees the slot
  entries.push_back({1000, Off(0, 61)});
  Fill(track, entries);
  // Forcing must be off, or the note-offs stored on channel 5 would be moved to the track's own
  // channel and would no longer show that only the key is matched.
  track.forceChannel = 0;
  Call heard = PollOnce(Playing(track), 10);
  // Seven note-ons and two note-offs of three bytes each: neither a full slot table nor an
  // unmatched note-off holds a message back.
  EXPECT_EQ(heard.bytes.size(), 9u * 3);
  // Six notes found a slot and the note-off for key 60 freed one, which leaves five.
  EXPECT_EQ(track.soundingCount, 5);
  // Keys 61 to 65 are ended. Key 66 was sent but never tracked, so a stop request has no note-off
  // for it.
  RunPollScript(track, {{.now = 20,
                         .setState = TrackState::StopRequested,
                         .result = 2,
                         .bytes = {0x80, 61, 0x40, 0x80, 62, 0x40, 0x80, 63, 0x40, 0x80, 64, 0x40,
                                   0x80, 65, 0x40}}});
}

TEST(TrackNotes, RewindForgetsSoundingNotesWithoutNoteOffs) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}, {1000, Off(0, 60)}});
  PollOnce(Playing(track), 0);
  // Key 60 is sounding at this point and rewinding only drops it from the slots. A caller that
  // wants the note ended has to have a stop request served before it rewinds.
  track.Rewind(0);
  RunPollScript(track, {{.now = 0, .setState = TrackState::StopRequested, .result = 0}});
}

struct ChannelCase {
  const char* name;
  uint32_t forceChannel;
  Bytes emitted;
  // The note-off sent by the stop request, which shows the channel the note was tracked under.
  Bytes flushed;
};
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

class TrackChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(TrackChannel, ForcingAppliesBeforeEmittingAndTracking) {
  const ChannelCase& c = GetParam();
  CTrack track;
  // The status bytes carry channel 2. The note-off at 1000 is not reached, so the one expected at
  // 1 has to be built from the tracked note.
  Fill(track, {{0, {0x92, 60, 100}}, {1000, {0x82, 60, 64}}});
  track.forceChannel = c.forceChannel;
  // This differs from the stored channel 2, so the output tells which one was used: forced, 0x92
  // becomes 0x99 and its note-off is 0x89; kept, they are 0x92 and 0x82.
  track.midiChan = 9;
  RunPollScript(Playing(track),
                {{.now = 0, .result = 1, .bytes = c.emitted},
                 {.now = 1, .setState = TrackState::StopRequested, .result = 1, .bytes = c.flushed}});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackChannel,
    ::testing::Values(ChannelCase{"Forced", 1, {0x99, 60, 100}, {0x89, 60, 0x40}},
                      ChannelCase{"Kept", 0, {0x92, 60, 100}, {0x82, 60, 0x40}}),
    CaseName());

struct VelocityCase {
  const char* name;
  MidiMessage stored;
  // Added to the third byte of the stored message before the limits are applied.
  int16_t offset;
  uint32_t noteOffsRing;
  Bytes emitted;
};
void PrintTo(const VelocityCase& c, std::ostream* out) { *out << c.name; }

class TrackVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(TrackVelocity, Data2FollowsTheRules) {
  const VelocityCase& c = GetParam();
  CTrack track;
  Fill(track, {{0, c.stored}});
  track.velocityOffset = c.offset;
  track.noteOffsRing = c.noteOffsRing;
  RunPollScript(Playing(track), {{.now = 0, .result = 1, .bytes = c.emitted}});
}

// Stored value plus offset: 100 + 50 is cut to 127, and 0 is raised to 1. A sum below zero also
// comes out as 127, so 10 - 20 gives 127 while 100 - 20 gives 80. The controller case shows that
// the rules are not limited to notes. The ring setting replaces the last byte of a note-off with
// 0x80 and leaves note-ons alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackVelocity,
    ::testing::Values(
        VelocityCase{"ClampedTo127", On(0, 60, 100), 50, 0, {0x90, 60, 127}},
        VelocityCase{"ZeroBecomesOne", On(0, 60, 0), 0, 0, {0x90, 60, 1}},
        VelocityCase{"OffsetAdds", On(0, 60, 100), 20, 0, {0x90, 60, 120}},
        VelocityCase{"NegativeOffsetWithinRange", On(0, 60, 100), -20, 0, {0x90, 60, 80}},
        VelocityCase{"NegativeOffsetWrapsTo127", On(0, 60, 10), -20, 0, {0x90, 60, 127}},
        VelocityCase{"EveryKindNotOnlyNotes", {0xB0, 7, 0}, 0, 0, {0xB0, 7, 1}},
        VelocityCase{"RingMarksNoteOffs", Off(0, 60, 0x40), 0, 1, {0x80, 60, 0x80}},
        VelocityCase{"RingLeavesNoteOns", On(0, 60, 0x40), 0, 1, {0x90, 60, 0x40}}),
    CaseName());

TEST(TrackPoll, FortyTwoMessagesFitAndTheFortyThirdStaysPending) {
  CTrack track;
  std::vector<Entry> entries;
  // The controller number doubles as a serial number, so the second byte of a message tells which
  // of the fifty it is.
  for (uint8_t i = 0; i < 50; ++i) entries.push_back({0, {0xB0, i, 10}});
  Fill(track, entries);
  Call first = PollOnce(Playing(track), 0);
  EXPECT_EQ(first.result, 2);
  // 42 messages x 3 bytes. This is an ASSERT because the next check steps back three bytes from
  // the end.
  ASSERT_EQ(first.bytes.size(), 126u);
  EXPECT_EQ(Hex({first.bytes.end() - 3, first.bytes.end()}), Hex({0xB0, 41, 10}));
  // The clock has not moved, yet the remaining 8 of 50 messages come out, starting with number 42:
  // a full buffer delays messages but drops none.
  Call second = PollOnce(track, 0);
  ASSERT_EQ(second.bytes.size(), 8u * 3);
  EXPECT_EQ(Hex({second.bytes.begin(), second.bytes.begin() + 3}), Hex({0xB0, 42, 10}));
}

TEST(TrackPoll, SmallLimitStillEndsWithinMaxBytesPlusThree) {
  CTrack track;
  Fill(track, {{0, On(0, 1)}, {0, On(0, 2)}, {0, On(0, 3)}, {0, On(0, 4)}});
  // Two messages fill the limit of 6 exactly and a third is still sent, giving 9 bytes; the fourth
  // waits. The output buffer therefore needs room for three bytes more than the limit passed in.
  Call call = PollOnce(Playing(track), 0, 6);
  EXPECT_EQ(Hex(call.bytes), Hex({0x90, 1, 100, 0x90, 2, 100, 0x90, 3, 100}));
}

struct LengthCase {
  int16_t ppq;
  uint32_t beatsPerBar;
  uint32_t length;
  uint32_t loopLength;
};
void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.length << " ticks at " << c.ppq << " x " << c.beatsPerBar;
}

class TrackLoopFromLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(TrackLoopFromLength, RoundsDownToWholeBars) {
  const LengthCase& c = GetParam();
  CTrack track;
  // Only the division matters here, so the track holds no messages.
  Fill(track, {}, c.ppq);
  track.beatsPerBar = c.beatsPerBar;
  track.SetLoopFromLength(c.length);
  EXPECT_EQ(track.loopLength, c.loopLength);
}

// A bar is ppq x beatsPerBar ticks. At 480 x 4 it is 1920, so 3000 gives one bar and 1919 gives
// none; at 96 x 3 it is 288, so 1000 gives three bars, 864.
INSTANTIATE_TEST_SUITE_P(Cases, TrackLoopFromLength,
                         ::testing::Values(LengthCase{480, 4, 3000, 1920},
                                           LengthCase{480, 4, 1919, 0},
                                           LengthCase{480, 4, 3840, 3840},
                                           LengthCase{96, 3, 1000, 864},
                                           // No whole bar exists: no division by zero.
                                           LengthCase{0, 4, 3000, 0},
                                           LengthCase{480, 0, 3000, 0}),
                         [](const auto& test) {
                           const LengthCase& c = test.param;
                           // GoogleTest allows only letters, digits and underscores in test names
                           // and needs each to be unique. The text from PrintTo has spaces, so the
                           // name is built from all three inputs.
                           return "Length" + std::to_string(c.length) + "Division" + std::to_string(c.ppq) + "Beats" +
                                  std::to_string(c.beatsPerBar);
                         });

TEST(TrackLoop, SetLoopBarsUsesTheDivisionAndKeepsTheBarLength) {
  CTrack track;
  Fill(track, {}, 480);
  track.SetLoopBars(2, 3);
  // 2 bars x 3 beats x 480 ticks.
  EXPECT_EQ(track.loopLength, 2880u);
  EXPECT_EQ(track.beatsPerBar, 3u);
  // This only gives 2880 if the three beats were kept, as 3000 holds two bars of 1440. With the
  // default of four beats the result would be 1920.
  track.SetLoopFromLength(3000);
  EXPECT_EQ(track.loopLength, 2880u);
}

TEST(TrackNextNoteOn, PendingNoteOnOrTheNextOneInTheFile) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}, {100, Off(0, 60)}, {500, On(0, 62)}});
  // The start is added to the file times, so the three messages fall at 1000, 1100 and 1500.
  Playing(track, 1000);
  EXPECT_EQ(track.NextNoteOnTime(), 1000u);
  PollOnce(track, 1000);
  // The pending message is now the note-off at 1100, so the answer has to be found by looking past
  // it.
  EXPECT_EQ(track.NextNoteOnTime(), 1500u);
  EXPECT_EQ(track.curTicks, 1100u);  // the peek keeps the read position
  // With the note-off consumed, the note-on at 1500 is itself pending; the answer is the same
  // without a search.
  PollOnce(track, 1100);
  EXPECT_EQ(track.NextNoteOnTime(), 1500u);
}

TEST(TrackLifecycle, ResetRestoresConstructionValuesButKeepsTheMessages) {
  CTrack track;
  Fill(track, {{0, On(0, 60)}});
  // Polling before the reset leaves a sounding note and a moved read position, so the checks on
  // them below can fail.
  PollOnce(Playing(track), 0);
  track.midiChan = 5;
  track.loopLength = 99;
  track.forceChannel = 0;
  track.looping = 0;
  track.velocityOffset = 3;
  track.noteOffsRing = 1;
  track.flushRing = 1;
  track.beatsPerBar = 3;
  track.recordLoaded = 1;
  track.Reset();
  CTrack fresh;
  EXPECT_EQ(track.playState, fresh.playState);
  EXPECT_EQ(track.midiChan, fresh.midiChan);
  EXPECT_EQ(track.loopLength, fresh.loopLength);
  EXPECT_EQ(track.forceChannel, 1u);
  EXPECT_EQ(track.looping, 1u);
  // The track counts as being at its end although it still holds messages, just as after
  // construction.
  EXPECT_EQ(track.atEnd, 1);
  EXPECT_EQ(track.velocityOffset, 0);
  EXPECT_EQ(track.noteOffsRing, 0u);
  EXPECT_EQ(track.flushRing, 0u);
  EXPECT_EQ(track.beatsPerBar, 4u);
  EXPECT_EQ(track.soundingCount, 0);
  // Clearing the count alone is not enough: the slot itself must be marked free as well.
  EXPECT_EQ(track.soundingNotes[0].key, CTrack::FreeSlot);
  // Reset leaves this flag alone, as it does the messages.
  EXPECT_EQ(track.recordLoaded, 1u);
  EXPECT_TRUE(track.HasEvents());
}

TEST(TrackLifecycle, StartEmptyMakesAnEmptyOneTrackFileOfDivision480) {
  CTrack track;
  // A division of 96 makes the check for 480 meaningful: the old value must be replaced, not
  // carried over.
  Fill(track, {{0, On(0, 60)}}, 96);
  track.StartEmpty();
  EXPECT_FALSE(track.HasEvents());
  // Format 0 is the Standard MIDI File format with a single track, which agrees with the track
  // count of 1.
  EXPECT_EQ(track.GetMemFile().GetFormat(), 0);
  EXPECT_EQ(track.GetMemFile().GetNtrks(), 1);
  EXPECT_EQ(track.GetMemFile().GetPpq(), 480);
}

}  // namespace
}  // namespace tracktest
