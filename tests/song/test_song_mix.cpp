// Clearing the mix, with and without asking, and loading the demo mix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/song/SongFixture.h"

namespace {

// Loads a song under a headless host with scripted dialog answers, then checks how clearing the
// mix and loading the demo mix change the song's mix track, demo flag, file name and message
// boxes. Each test calls Start first, since the host, pool and song are built there and not in a
// SetUp. TearDown frees the song before the pool it was loaded from and uninstalls the host last.
// Tests that need a mix plant one with GiveOwnedMix, and Shown flattens the transcript into
// strings of caption and text for comparing.
class SongMixTest : public testing::Test {
 protected:
  void Start(const std::string& answers, uint32_t demoLoopLength = 1920) {
    host_ = std::make_unique<platform::HeadlessHost>(platform::WithScript(answers));
    platform::InstallHost(host_.get());
    pools_ = std::make_unique<songfixture::SongPool>();
    songfixture::SongRecipe recipe;
    recipe.demoLoopLength = demoLoopLength;
    song_ = songfixture::LoadSong(pools_->pool, songfixture::SongFileBytes(recipe));
    ASSERT_EQ(song_->loadComplete, 1);
  }
  void TearDown() override {
    song_.reset();
    pools_.reset();
    platform::InstallHost(nullptr);
  }

  // An owned mix, as a recording or an opened file leaves it.
  CTrack* GiveOwnedMix() {
    // The raw pointer goes to the song; tests keep it just to compare addresses and do not delete
    // it.
    auto* track = new CTrack;
    song_->mixTrack = track;
    song_->mixIsDemo = 0;
    song_->mixFileName = "take1.mid";
    return track;
  }

  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& entry : host_->Transcript()) texts.push_back(entry.caption + ": " + entry.text);
    return texts;
  }

  std::unique_ptr<platform::HeadlessHost> host_;
  std::unique_ptr<songfixture::SongPool> pools_;
  std::unique_ptr<CSong> song_;
};

using Texts = std::vector<std::string>;

TEST_F(SongMixTest, ClearWithoutAMixOnlySaysItWasCleared) {
  Start("");
  song_->ClearMixAsk();
  // The caption is empty, so the string begins with the colon. Without a mix there is no question,
  // just the closing message.
  EXPECT_EQ(Shown(), (Texts{": Your mix track has been cleared."}));
  EXPECT_FALSE(song_->HasMix());
}

TEST_F(SongMixTest, ClearAnsweredNoKeepsTheMixAndItsName) {
  Start("answer No\n");
  CTrack* mix = GiveOwnedMix();
  song_->ClearMixAsk();
  EXPECT_EQ(Shown(), (Texts{": Erase your current mix?"}));
  EXPECT_EQ(host_->Transcript()[0].buttons, "YesNo");
  EXPECT_EQ(song_->mixTrack, mix);
  EXPECT_EQ(song_->mixFileName, "take1.mid");
}

TEST_F(SongMixTest, ClearAnsweredYesForgetsTheMixAndItsName) {
  Start("answer Yes\n");
  GiveOwnedMix();
  song_->ClearMixAsk();
  EXPECT_EQ(Shown(), (Texts{": Erase your current mix?", ": Your mix track has been cleared."}));
  EXPECT_FALSE(song_->HasMix());
  EXPECT_TRUE(song_->mixFileName.empty());
  EXPECT_EQ(song_->mixIsDemo, 0);
}

TEST_F(SongMixTest, ClearingTheDemoMixLeavesItInTheSong) {
  // One answer per box, in order: OK to the demo mix message, Yes to the erase question, OK to the
  // cleared message, OK to the second load.
  Start("answer OK\nanswer Yes\nanswer OK\nanswer OK\n");
  ASSERT_TRUE(song_->LoadDemoMix(host_->Screen()));
  song_->ClearMixAsk();
  EXPECT_FALSE(song_->HasMix());
  EXPECT_EQ(song_->mixIsDemo, 0);
  // demoMix is a member of the song, so clearing may only drop the pointer to it; its length and
  // events must survive for the second load below.
  EXPECT_EQ(song_->demoMix.loopLength, 1920u);
  EXPECT_TRUE(song_->demoMix.HasEvents());
  EXPECT_TRUE(song_->LoadDemoMix(host_->Screen()));
  EXPECT_EQ(song_->mixTrack, &song_->demoMix);
}

TEST_F(SongMixTest, ClearSilentlyStopsTheReplayButNotTheRecording) {
  Start("");
  GiveOwnedMix();
  song_->mixFlags = CSong::MixPlayback | CSong::MixRecord;
  song_->ClearMixSilently();
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(song_->HasMix());
  EXPECT_TRUE(song_->mixFileName.empty());
  // Just the MixPlayback bit goes; a recording under way keeps its bit.
  EXPECT_EQ(song_->mixFlags, CSong::MixRecord);
}

TEST_F(SongMixTest, DemoMixReplacesAnOwnedMixAndKeepsTheFileName) {
  Start("");
  GiveOwnedMix();
  EXPECT_TRUE(song_->LoadDemoMix(host_->Screen()));
  EXPECT_EQ(Shown(), (Texts{"Dubrel: Demo mix loaded."}));
  EXPECT_EQ(song_->mixTrack, &song_->demoMix);
  EXPECT_EQ(song_->mixIsDemo, 1);
  EXPECT_EQ(song_->mixFileName, "take1.mid");
}

// A demo mix track stored with loop length 0 means "none", whatever events it holds.
TEST_F(SongMixTest, SongWithoutDemoMixKeepsTheCurrentMix) {
  Start("", 0);
  // With events present, the refusal below has to come from the loop length of 0 and not from an
  // empty track.
  ASSERT_TRUE(song_->demoMix.HasEvents());
  CTrack* mix = GiveOwnedMix();
  EXPECT_FALSE(song_->LoadDemoMix(host_->Screen()));
  EXPECT_EQ(Shown(), (Texts{"Dubrel: This song has no Demo mix!"}));
  EXPECT_EQ(song_->mixTrack, mix);
  EXPECT_EQ(song_->mixIsDemo, 0);
}

}  // namespace
