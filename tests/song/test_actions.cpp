// The performance actions as scripted sequences: track states, latches and lights.
#include <gtest/gtest.h>

#include <memory>

#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "sound/VGlobal.h"

using namespace platform;

namespace {

constexpr int16_t S0 = TrackState::StartRequested;
constexpr int16_t S1 = TrackState::Playing;
constexpr int16_t S4 = TrackState::Silent;
constexpr int16_t S7 = TrackState::StopRequested;

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHost(&host_);
    ResetProgramWideActionFlags();
    ASSERT_EQ(pool_.ReserveMemoryPool(SongPoolSize), 1);
    SetSongStoragePool(&pool_);
    song_.reset(CSong::Create(pool_));
    for (auto& pad : song_->padTracks) pad.playState = S4;
  }
  void TearDown() override {
    song_.reset();
    SetSongStoragePool(nullptr);
    pool_.Release();
    InstallHost(nullptr);
  }
  void Press(int action) { song_->ApplyAction(action, KeyPress, host_.Screen()); }
  void Release(int action) { song_->ApplyAction(action, KeyRelease, host_.Screen()); }
  CDirectionTrack& Pad(int i) { return song_->padTracks[i]; }

  HeadlessHost host_;
  CVGlobal pool_;
  std::unique_ptr<CSong> song_;
};

TEST_F(ActionTest, BankMovesAHeldPadAndTheReleaseActsOnItsPartner) {
  Press(Track1);
  EXPECT_EQ(Pad(1).playState, S0);
  Pad(1).playState = S1;  // the pad's poll has started it
  Press(Bank);
  EXPECT_EQ(Pad(1).playState, S7);
  EXPECT_EQ(Pad(9).playState, S0);
  EXPECT_EQ(song_->padHeld[1], 0);
  EXPECT_EQ(song_->padHeld[9], 1);
  EXPECT_TRUE(song_->SecondBankOn());
  Pad(9).playState = S1;
  Release(Track1);  // the key went down as pad 1, the hold is now pad 9's
  EXPECT_EQ(song_->lastPad, 9);
  EXPECT_EQ(song_->padHeld[9], 0);
  EXPECT_EQ(Pad(9).playState, S7);
}

TEST_F(ActionTest, BankSwapKeepsALatchedPadSounding) {
  Pad(2).latched = 1;
  Pad(2).playState = S1;
  song_->padHeld[2] = 1;
  Press(Bank);
  EXPECT_EQ(Pad(2).playState, S1);
  EXPECT_EQ(Pad(10).playState, S0);
  Release(Bank);  // pad 10 has not started yet (state 0): it stays
  EXPECT_EQ(song_->padHeld[10], 1);
  Press(Bank);
  Pad(10).playState = S1;
  Release(Bank);  // started now: the hold moves back down
  EXPECT_EQ(song_->padHeld[2], 1);
  EXPECT_EQ(Pad(2).playState, S0);
  EXPECT_EQ(Pad(10).playState, S7);
}

TEST_F(ActionTest, PadLinksStopAndRestoreWithTheEarlyEndOfTheScan) {
  Pad(3).padLinks[5] = 1;
  Pad(3).padLinks[6] = 1;
  Pad(3).padLinks[7] = 1;
  Pad(5).latched = 1;
  Pad(5).playState = S1;
  Pad(6).playState = S1;
  Pad(7).playState = S1;
  song_->padHeld[6] = 1;  // pad 6's key is held

  Press(Track3);
  EXPECT_EQ(Pad(5).playState, S7);
  EXPECT_EQ(Pad(5).latched, 0u);
  EXPECT_EQ(Pad(6).playState, S7);
  EXPECT_EQ(Pad(3).padLinks[5], 1 | 4);
  EXPECT_EQ(Pad(3).padLinks[6], 1 | 2);
  EXPECT_EQ(Pad(3).padLinks[7], 1 | 2);

  for (int i : {3, 5, 6, 7}) Pad(i).playState = i == 3 ? S1 : S4;  // the polls carried it out
  Release(Track3);
  EXPECT_EQ(Pad(3).playState, S7);
  EXPECT_EQ(Pad(5).playState, S0);
  EXPECT_EQ(Pad(5).latched, 1u);
  EXPECT_EQ(Pad(6).playState, S0);
  EXPECT_EQ(Pad(7).playState, S4);  // pad 7's key is not held: the scan ended there
  EXPECT_EQ(Pad(3).padLinks[5], 1);
  EXPECT_EQ(Pad(3).padLinks[6], 1);
  EXPECT_EQ(Pad(3).padLinks[7], 1 | 2);
}

TEST_F(ActionTest, ScanEndsAtAPadWhoseKeyWasReleasedMeanwhile) {
  Pad(3).padLinks[6] = 1;
  Pad(3).padLinks[8] = 1;
  Pad(6).playState = S1;
  Pad(8).playState = S1;
  Press(Track3);
  Pad(3).playState = S1;
  Pad(6).playState = Pad(8).playState = S4;
  Release(Track3);
  EXPECT_EQ(Pad(6).playState, S4);
  EXPECT_EQ(Pad(8).playState, S4);
  EXPECT_EQ(Pad(3).padLinks[6], 1 | 2);
  EXPECT_EQ(Pad(3).padLinks[8], 1 | 2);
}

TEST_F(ActionTest, LatchOnAndOffASoundingPad) {
  Press(Track4);
  Pad(4).playState = S1;
  Press(Latch);
  EXPECT_EQ(Pad(4).latched, 1u);
  Release(Latch);
  Release(Track4);
  EXPECT_EQ(Pad(4).playState, S1);  // latched: the release does not stop it
  song_->BuildIndicators();
  EXPECT_EQ(song_->indicators[4], 2);

  Press(Latch);
  Press(Track4);  // with Latch held the press unlatches it
  EXPECT_EQ(Pad(4).latched, 0u);
  EXPECT_EQ(Pad(4).playState, S0);
  song_->BuildIndicators();
  EXPECT_EQ(song_->indicators[4], S0);
  EXPECT_EQ(song_->indicators[19], 1);
}

TEST_F(ActionTest, LatchLatchesTheBankOnlyWhileBankIsHeldWithoutAPad) {
  Press(Latch);
  Release(Latch);
  EXPECT_EQ(song_->bankLatched, 0);  // Latch alone leaves the bank alone
  Press(Bank);
  Press(Latch);
  EXPECT_EQ(song_->bankLatched, 1);
  Release(Latch);
  Release(Bank);
  EXPECT_TRUE(song_->SecondBankOn());
  Press(Track2);  // second bank: the pad key is held
  Press(Bank);    // latched bank with Latch up: the press changes nothing
  Press(Latch);   // a pad is held: the bank stays as it is
  EXPECT_EQ(song_->bankLatched, 1);
}

TEST_F(ActionTest, SecondBreakKeyIsIgnoredAndSoIsItsRelease) {
  song_->breakTrack.silenceMask[2] = 1;
  Pad(2).playState = S1;
  Pad(2).latched = 1;
  Press(Break);
  EXPECT_EQ(song_->breakTrack.playState, S0);
  EXPECT_EQ(Pad(2).playState, S7);
  EXPECT_EQ(song_->latchSnapshot[2], 1);
  Press(Break);  // the second key
  Release(Break);
  EXPECT_EQ(song_->breakDown, 1);
  EXPECT_EQ(song_->breakTrack.playState, S0);
  Release(Break);
  EXPECT_EQ(song_->breakDown, 0);
  EXPECT_EQ(song_->breakTrack.playState, S7);
  EXPECT_EQ(Pad(2).playState, S1);
  EXPECT_EQ(Pad(2).latched, 1u);
}

TEST_F(ActionTest, MainTrackOffSurvivesTheBreakUntilMainTrackOn) {
  song_->breakTrack.silencesMain = 1;
  song_->mainTrack.playState = S1;
  Press(MainTrackOff);
  EXPECT_EQ(song_->mainTrack.playState, S7);
  song_->mainTrack.playState = S4;
  Press(Break);
  song_->mainTrack.playState = S4;  // the break's stop request, carried out by the poll
  Release(Break);
  EXPECT_EQ(song_->mainTrack.playState, S4);
  Press(MainTrackOn);
  EXPECT_EQ(song_->mainTrack.playState, S1);
  Press(Break);
  song_->mainTrack.playState = S4;
  Release(Break);
  EXPECT_EQ(song_->mainTrack.playState, S0);
}

TEST_F(ActionTest, EffectShiftsThePitchAndLatchesWithLatch) {
  song_->midiDelay.pitchEnabled = 1;
  song_->midiDelay.pitch = -12;
  Press(Effect);
  EXPECT_EQ(song_->synth.pitchShift, -12);
  Release(Effect);
  EXPECT_EQ(song_->synth.pitchShift, 0);
  Press(Latch);
  Press(Effect);
  Release(Effect);
  Release(Latch);
  EXPECT_EQ(song_->effectLatched, 1);
  EXPECT_EQ(song_->synth.pitchShift, -12);
  song_->BuildIndicators();
  EXPECT_EQ(song_->indicators[16], 1);
}

TEST_F(ActionTest, StopAndUnlistedCodes) {
  for (int code : {16, 21, 23, 24, 25, 26, 27, 28, 32, 99}) Press(code);
  EXPECT_EQ(song_->stopRequested, 0);
  Release(Stop);
  EXPECT_EQ(song_->stopRequested, 1);
}

}  // namespace
