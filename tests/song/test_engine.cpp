// The playback engine on the virtual clock: the song clock, mix replay, velocity scale.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "sound/VGlobal.h"
#include "sound/Sample.h"
#include "tests/midi/TrackFixture.h"
#include "tests/song/SongFixture.h"

using namespace platform;
using tracktest::Fill;
using tracktest::Off;
using tracktest::On;

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHost(&host_);
    ResetProgramWideActionFlags();
    MixerOpen(20, 44100);
    ASSERT_EQ(pool_.ReserveMemoryPool(SongPoolSize), 1);
    SetSongStoragePool(&pool_);
    song_.reset(CSong::Create(pool_));
    Fill(song_->mainTrack, {{0, On(0, 60)}, {100000, Off(0, 60)}});
    song_->mainTrack.looping = 0;
    for (CTrack* t : AllOtherTracks()) Fill(*t, {});
  }
  void TearDown() override {
    song_.reset();
    SetSongStoragePool(nullptr);
    pool_.Release();
    InstallHost(nullptr);
  }
  std::vector<CTrack*> AllOtherTracks() {
    std::vector<CTrack*> tracks{&song_->breakTrack, &song_->demoMix};
    for (int i = 0; i < CSong::PadCount; ++i) {
      tracks.push_back(&song_->padTracks[i]);
      tracks.push_back(&song_->companionTracks[i]);
    }
    return tracks;
  }
  void Begin() {
    song_->BeginPerformance(host_.Screen());
    song_->playing = 1;
  }
  void Tick(int action = None, int kind = NoTransition) { song_->PerformAction(action, kind, host_.Screen()); }
  // A mix track of (time, status, action) entries, owned by the song.
  void GiveMix(const std::vector<tracktest::Entry>& entries) {
    auto* mix = new CTrack;
    ASSERT_NE(mix, nullptr);
    Fill(*mix, entries);
    song_->mixTrack = mix;
  }

  HeadlessHost host_;
  CVGlobal pool_;
  std::unique_ptr<CSong> song_;
};

TEST_F(EngineTest, TickRateFromDivisionAndTempo) {
  struct Row {
    int16_t division;
    float tempo;
    int32_t rate;
  };
  for (Row row : {Row{480, 120.0f, 245}, {96, 120.0f, 49}, {480, 0.0f, 0}, {0, 120.0f, 0}, {480, -90.0f, 0}}) {
    song_->mainTrack.GetMemFile().SetPpq(row.division);
    song_->tempo = row.tempo;
    Begin();
    EXPECT_EQ(song_->tickRate, row.rate) << row.division << " at " << row.tempo;
  }
}

// The clock goes on past the point where elapsed ms x tickRate passes 2^32 (about
// 4.87 hours at tickRate 245), and across the host clock's own wrap; below that point it
// reads exactly as it always has.
TEST_F(EngineTest, SongClockReadsTheHostClockAndGoesOnPastTheProductWrap) {
  host_.SetTime(5000);
  Begin();
  host_.SetTime(6000);
  EXPECT_EQ(song_->SongTicks(), 957u);
  const uint32_t beforeWrap = 17530000;
  host_.SetTime(5000 + beforeWrap);
  EXPECT_EQ(song_->SongTicks(), (beforeWrap * 245u) >> 8);
  const uint32_t elapsed = 17531000;  // elapsed x 245 passes 2^32
  host_.SetTime(5000 + elapsed);
  EXPECT_EQ(song_->SongTicks(), 16777714u);  // not 498: the product did not wrap
  host_.SetTime(0xFFFFF000u);
  Begin();
  host_.SetTime(0xFFFFF000u + elapsed);  // the host clock wraps as well
  EXPECT_EQ(song_->SongTicks(), 16777714u);

  song_->tempo = 0.0f;
  Begin();
  host_.SetTime(host_.TimeGetTime() + 60000);
  EXPECT_EQ(song_->SongTicks(), 0u);
}

TEST_F(EngineTest, ARecordedStopInTheReplayedMixEndsThePerformanceThere) {
  GiveMix({{500, {0x90, Stop, 64}}, {510, {0x80, Stop, 64}}});
  Begin();
  EXPECT_TRUE(song_->mixFlags & CSong::MixPlayback);
  for (uint32_t ms = 0; ms < 1000 && song_->playing; ++ms) {
    host_.SetTime(ms);
    Tick();
  }
  EXPECT_EQ(song_->playing, 0);
  EXPECT_GE(song_->SongTicks(), 500u);
  EXPECT_LT(host_.TimeGetTime(), 530u);  // 500 ticks at 245/256 per ms: about 523 ms
  EXPECT_EQ(song_->mixFlags, 0);
}

TEST_F(EngineTest, TwoMixMessagesInOnePollActOnlyOnTheFirst) {
  GiveMix({{10, {0x90, Track2, 64}}, {10, {0x90, Track5, 64}}, {5000, {0x80, Track2, 64}}});
  Begin();
  host_.SetTime(100);
  Tick();
  EXPECT_EQ(song_->padHeld[2], 1);
  EXPECT_EQ(song_->padHeld[5], 0);
  host_.SetTime(200);
  Tick();
  EXPECT_EQ(song_->padHeld[5], 0);  // dropped, not delayed
}

TEST_F(EngineTest, ALiveActionLeavesTheMixUnpolledForThatTick) {
  GiveMix({{10, {0x90, Track2, 64}}});
  Begin();
  host_.SetTime(100);
  Tick(Track7, KeyPress);
  EXPECT_EQ(song_->padHeld[2], 0);
  EXPECT_EQ(song_->padHeld[7], 1);
  Tick();
  EXPECT_EQ(song_->padHeld[2], 1);
}

TEST_F(EngineTest, VelocityScaleFollowsTheSoundingPads) {
  song_->trackGainStep = 0.05f;
  Begin();
  for (int i = 0; i < 4; ++i) song_->padTracks[i].playState = TrackState::Playing;
  const uint8_t noteOn[] = {0x90, 60, 100};
  song_->DispatchMessages(noteOn, 3, 0);
  EXPECT_FLOAT_EQ(song_->synth.velocityScale, 0.8f);
  EXPECT_EQ(song_->noteStarted, 1);
}

TEST_F(EngineTest, RecordingTurnsActionsIntoTheMixWithTheirSongTimes) {
  song_->mixFlags = CSong::MixRecord;
  Begin();
  ASSERT_NE(song_->recordTrack, nullptr);
  host_.SetTime(1000);
  Tick(Track0, KeyPress);
  host_.SetTime(1500);
  Tick(Stop, KeyRelease);
  EXPECT_EQ(song_->playing, 0);
  ASSERT_NE(song_->mixTrack, nullptr);
  EXPECT_EQ(song_->recordTrack, nullptr);
  EXPECT_EQ(song_->mixIsDemo, 0);
  auto entries = tracktest::EntriesOf(song_->mixTrack->GetMemFile());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 957u);
  EXPECT_EQ(entries[0].second, (tracktest::Bytes{0x90, Track0, 64}));
  EXPECT_EQ(entries[1].second, (tracktest::Bytes{0x80, Stop, 64}));
  EXPECT_EQ(song_->mixTrack->looping, 1u);
  EXPECT_EQ(song_->mixTrack->loopLength, 0u);
}

// Replay acts on one mix message per tick, so actions recorded in one tick are stamped
// a tick apart and a replay performs them all, in order.
TEST_F(EngineTest, ActionsOfOneTickAreRecordedATickApartAndAllReplayed) {
  Fill(song_->padTracks[0], {{0, On(1, 36)}, {90000, Off(1, 36)}});
  song_->mixFlags = CSong::MixRecord;
  Begin();
  host_.SetTime(1000);
  Tick(Track0, KeyPress);
  Tick(Latch, KeyPress);  // latches the held pad 0
  Tick(Latch, KeyRelease);
  ASSERT_EQ(song_->padTracks[0].latched, 1u);
  host_.SetTime(1100);
  Tick(Track0, KeyRelease);
  host_.SetTime(1200);
  Tick(Stop, KeyPress);
  ASSERT_EQ(song_->playing, 0);
  std::vector<uint32_t> times;
  for (const auto& entry : tracktest::EntriesOf(song_->mixTrack->GetMemFile())) times.push_back(entry.first);
  EXPECT_EQ(times, (std::vector<uint32_t>{957, 958, 959, 1052, 1148}));

  host_.SetTime(0);
  Begin();
  for (uint32_t ms = 0; ms < 1150; ++ms) {
    host_.SetTime(ms);
    Tick();
  }
  EXPECT_EQ(song_->padTracks[0].latched, 1u) << "the latch press was replayed";
  EXPECT_EQ(song_->latchDown, 0) << "and so was its release";
  EXPECT_NE(song_->padTracks[0].playState, TrackState::Silent) << "the latched pad outlives its release";
}

// A fresh recording keeps looping 1 and loop length 0: past its end it stays there
// instead of pressing its first pad again on every tick.
TEST_F(EngineTest, AFreshRecordingReplayedPastItsEndActsOnlyOnce) {
  song_->mixFlags = CSong::MixRecord;
  Begin();
  host_.SetTime(100);
  Tick(Track3, KeyPress);
  host_.SetTime(200);
  Tick(Track3, KeyRelease);
  song_->EndPerformance(host_.Screen());
  ASSERT_NE(song_->mixTrack, nullptr);

  host_.SetTime(0);
  Begin();
  int presses = 0;
  for (uint32_t ms = 0; ms < 1000; ++ms) {
    host_.SetTime(ms);
    const int16_t held = song_->padHeld[3];
    Tick();
    presses += held == 0 && song_->padHeld[3] == 1 ? 1 : 0;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(song_->padHeld[3], 0);
}

// A pad chord replayed when the last performance stopped no longer blocks the first
// start of the next one.
TEST_F(EngineTest, StartClearsTheChordAPadStillOwed) {
  CDirectionTrack& pad = song_->padTracks[0];
  Fill(pad, {{100, On(1, 36)}, {90000, Off(1, 36)}});
  pad.directionKind = 1;
  for (int performance = 0; performance < 2; ++performance) {
    SCOPED_TRACE("performance " + std::to_string(performance + 1));
    host_.SetTime(0);
    Begin();
    host_.SetTime(200);
    Tick();  // the silent pad records its chord
    Tick(Track0, KeyPress);
    EXPECT_EQ(pad.playState, TrackState::Playing) << "the chord was replayed";
    EXPECT_EQ(pad.chordActive, 1);
    host_.SetTime(300);
    Tick(Stop, KeyPress);  // ends while the chord is owed
    ASSERT_EQ(song_->playing, 0);
  }
}

TEST_F(EngineTest, TheMainTrackEndEndsThePerformance) {
  Fill(song_->mainTrack, {{0, On(0, 60)}, {100, Off(0, 60)}});
  song_->mainTrack.looping = 0;
  Begin();
  for (uint32_t ms = 0; ms < 1000 && song_->playing; ++ms) {
    host_.SetTime(ms);
    Tick();
  }
  EXPECT_EQ(song_->playing, 0);
  EXPECT_LT(host_.TimeGetTime(), 200u);
}

}  // namespace

namespace {

// The engine on a whole fixture song: samples, synth and all 35 tracks as a file gives them.
class LoadedSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHost(&host_);
    ResetProgramWideActionFlags();
    MixerOpen(20, 44100);
    pool_ = std::make_unique<songfixture::SongPool>();
    song_ = songfixture::LoadSong(pool_->pool, songfixture::SongFileBytes(recipe_));
    ASSERT_EQ(song_->loadComplete, 1);
  }
  void TearDown() override {
    song_.reset();
    pool_.reset();
    InstallHost(nullptr);
  }
  // As the shell starts a performance: the sound output first.
  void Begin() {
    MixerOpenDS();
    song_->BeginPerformance(host_.Screen());
    song_->playing = 1;
  }
  void TickAt(uint32_t ms, int action = None, int kind = NoTransition) {
    host_.SetTime(ms);
    song_->PerformAction(action, kind, host_.Screen());
  }
  // Plays idle ticks a millisecond apart until the performance ends; the last song time.
  uint32_t PlayOut(uint32_t from, uint32_t limit) {
    uint32_t ms = from;
    while (song_->playing && ms < limit) TickAt(ms++);
    return song_->SongTicks();
  }
  CSample& MainSample() { return *static_cast<CSample*>(song_->samples[0]); }

  songfixture::SongRecipe recipe_;
  HeadlessHost host_;
  std::unique_ptr<songfixture::SongPool> pool_;
  std::unique_ptr<CSong> song_;
};

// With the main track untransposed, the pitch shift in force before its poll is put
// back after it: an effect whose pitchEnabled is not 1 shifts nothing.
TEST_F(LoadedSongTest, OnlyAnEnabledEffectShiftsThePitchAfterTheMainTrack) {
  song_->midiDelay.pitch = 12;
  song_->mainUntransposed = 1;
  for (const auto& [enabled, shift] : {std::pair{1, 12}, {0, 0}, {2, 0}}) {
    song_->midiDelay.pitchEnabled = enabled;
    Begin();
    TickAt(host_.TimeGetTime(), Effect, KeyPress);
    EXPECT_EQ(song_->synth.pitchShift, shift) << "pitchEnabled " << enabled;
    song_->stopRequested = 1;
    TickAt(host_.TimeGetTime() + 1);
  }
}

// A note sounding at the stop keeps its sample's voice slot; the next Start frees it,
// so neither a later note-off nor six such stops leave the sample without voices.
TEST_F(LoadedSongTest, StartFreesTheVoiceSlotsOfTheLastPerformance) {
  CSample& sample = MainSample();
  for (int stop = 0; stop < CSample::MaxVoices; ++stop) {
    Begin();
    song_->synth.NoteOn(0, static_cast<uint8_t>(60 + stop), 100);
    song_->stopRequested = 1;
    TickAt(host_.TimeGetTime() + 1);
    ASSERT_EQ(song_->playing, 0);
  }
  Begin();
  EXPECT_EQ(sample.voiceCount, 0);
  const int32_t before = MixerActiveVoices();
  song_->synth.NoteOn(0, 60, 100);
  EXPECT_EQ(MixerActiveVoices(), before + 1) << "the sample still sounds";
  song_->synth.NoteOff(0, 60, 64);
  EXPECT_EQ(sample.voiceCount, 0) << "its note-off found the new voice";
}

// Without a sound output no voice advances: the end of the performance stops them
// instead of waiting for ever. With one, the drain lasts as long as the longest voice.
TEST_F(LoadedSongTest, TheDrainEndsWithOrWithoutASoundOutput) {
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "with an output" : "without an output");
    if (output) MixerOpenDS();
    song_->BeginPerformance(host_.Screen());
    song_->playing = 1;
    song_->synth.NoteOn(0, 60, 100);
    ASSERT_GT(MixerActiveVoices(), 0);
    const uint32_t longest = MixerLongestVoiceMs();
    EXPECT_EQ(longest, 90u);  // (2048 - 64) samples at half a sample per output frame
    const uint32_t stopped = host_.TimeGetTime();
    song_->stopRequested = 1;
    TickAt(stopped);
    EXPECT_EQ(song_->playing, 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
    EXPECT_LE(host_.TimeGetTime() - stopped, output ? longest + 2 : 0u);
  }
}

// An output that never takes sound: no voice advances, yet the drain ends once the
// longest voice has had its time (and a little for the output's buffering).
TEST_F(LoadedSongTest, TheDrainEndsWhenTheOutputStopsTakingSound) {
  struct StalledHost : HeadlessHost {
    struct Stalled : AudioOutput {
      uint32_t FramesWanted() override { return 0; }
      void Write(const int16_t*, uint32_t) override {}
    };
    std::unique_ptr<AudioOutput> OpenAudioOutput(int) override { return std::make_unique<Stalled>(); }
  } stalled;
  InstallHost(&stalled);
  stalled.SetTime(1000);
  MixerOpenDS();
  song_->BeginPerformance(stalled.Screen());
  song_->playing = 1;
  song_->synth.NoteOn(0, 60, 100);
  const uint32_t longest = MixerLongestVoiceMs();
  song_->stopRequested = 1;
  song_->PerformAction(None, NoTransition, stalled.Screen());
  EXPECT_EQ(song_->playing, 0);
  EXPECT_EQ(MixerActiveVoices(), 0);
  const uint32_t waited = stalled.TimeGetTime() - 1000;
  EXPECT_GT(waited, longest);
  EXPECT_LE(waited, longest + 110);
  InstallHost(&host_);
}

TEST_F(LoadedSongTest, TheMainTrackCanSoundWithoutTheEffectsPitchShift) {
  song_->midiDelay.pitchEnabled = 1;
  song_->midiDelay.pitch = 12;
  const uint32_t base = MainSample().baseRate;
  for (uint32_t untransposed : {1u, 0u}) {
    song_->mainUntransposed = untransposed;
    Begin();
    TickAt(1, Effect, KeyPress);  // the main track's first note is due at once
    EXPECT_EQ(MainSample().HeaderDword(CSample::RateAt), untransposed ? base : 2 * base) << untransposed;
    EXPECT_EQ(song_->synth.pitchShift, 12);  // every other track keeps the shift
    song_->stopRequested = 1;
    TickAt(2);
  }
}

TEST_F(LoadedSongTest, AMixStoppedWithEscEndsWithStopAndItsReplayEndsThere) {
  song_->mixFlags = CSong::MixRecord;
  Begin();
  TickAt(700, Track0, KeyPress);
  TickAt(900, Track0, KeyRelease);
  TickAt(1500, Stop, KeyRelease);  // what the release of Esc maps to
  ASSERT_EQ(song_->playing, 0);
  auto events = tracktest::EntriesOf(song_->mixTrack->GetMemFile());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().second, (tracktest::Bytes{0x80, Stop, 64}));
  const uint32_t stoppedAt = events.back().first;

  host_.SetTime(10000);
  Begin();
  EXPECT_TRUE(song_->mixFlags & CSong::MixPlayback);
  const uint32_t endedAt = PlayOut(10000, 20000);
  EXPECT_EQ(song_->playing, 0);
  EXPECT_GE(endedAt, stoppedAt);
  EXPECT_LE(endedAt, stoppedAt + 1);  // within the tick that reached it
}

TEST_F(LoadedSongTest, AMixOfFiveBytesIsReplayedAndOneOfFourIsNot) {
  for (auto [extra, replayed] : {std::pair{1, true}, {0, false}}) {
    auto* mix = new CTrack;
    tracktest::Fill(*mix, {});
    for (int i = 0; i < extra; ++i) mix->GetMemFile().WriteVarLen(0);
    mix->GetMemFile().FinishTrack();
    song_->ClearMixSilently();
    song_->mixTrack = mix;
    Begin();
    EXPECT_EQ((song_->mixFlags & CSong::MixPlayback) != 0, replayed) << extra;
    song_->stopRequested = 1;
    TickAt(host_.TimeGetTime() + 1);
  }
}

}  // namespace
