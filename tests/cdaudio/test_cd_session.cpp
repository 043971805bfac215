// The program on a fixture title with a ripped track beside it: the title's CD buttons
// play the track into the session's WAV and stop it; with no track the title says so.
#include <gtest/gtest.h>

#include "app/Shell.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/media/cdaudio/CdAudio.h"
#include "tests/cdaudio/SoundFiles.h"
#include "tests/support/DataFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The fixture title's CD buttons in window pixels (its picture sits at 20, 40).
const char* const PressPlay = "at 100 mousedown 280 400\nat 110 mouseup 280 400\n";
const char* const PressStop = "at 2400 mousedown 230 400\nat 2410 mouseup 230 400\n";

class CdSession : public testing::Test {
 protected:
  void SetUp() override {
    ResetShell();
    CloseSharedDevice();
  }
  void TearDown() override {
    InstallHost(nullptr);
    ResetShell();
    CloseSharedDevice();
  }
  static void CloseSharedDevice() {
    std::string reply;
    SharedCdAudio().Send("close cdaudio", reply);
  }
  void Run(const std::string& script) {
    HeadlessOptions o;
    o.script = script;
    o.audioOutPath = Wav().string();
    host_ = std::make_unique<HeadlessHost>(o);
    InstallHost(host_.get());
    EXPECT_EQ(AppMain("", "dubrel"), 0);
  }
  fs::path Wav() const { return data_.Path() / "session.wav"; }

  apptest::DataFolder data_{3};
  std::unique_ptr<HeadlessHost> host_;
};

TEST_F(CdSession, ThePlayButtonPutsTheTrackIntoTheWavAndStopEndsIt) {
  const std::vector<int16_t> tone = cdtest::Tone(440, 44100, 2, 3 * 44100);
  cdtest::WriteSound(data_.Path() / "track02.wav", cdtest::Kind::Wav, 44100, 2, tone);
  Run(std::string(PressPlay) + PressStop + "at 2800 keyup Y\n");
  EXPECT_EQ(host_->MciLog(), (std::vector<std::string>{"Open CDAudio", "Set CDAudio Time Format TMSF",
                                                        "Play CDAudio from 2", "Stop CDAudio", "Close CDAudio"}));
  ASSERT_EQ(host_->Transcript().size(), 1u);  // only the about box: no CD failure
  EXPECT_EQ(host_->Transcript()[0].text, "Dubrel");
  InstallHost(nullptr);
  host_.reset();

  // From the play to the stop, 2.3 s of the track from its start (far more than Play
  // queues: the idle turns feed it); nothing after.
  const std::vector<int16_t> heard = cdtest::ReadSound(Wav());
  EXPECT_NEAR(static_cast<double>(heard.size() / 2), 2300 * 44.1, 44.1);
  ASSERT_LE(heard.size(), tone.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), tone.begin()));
}

TEST_F(CdSession, WithNoTrackThePlayButtonSaysNoCdInPlayer) {
  Run(PressPlay);
  EXPECT_EQ(host_->MciLog(), std::vector<std::string>{"Open CDAudio"});
  ASSERT_EQ(host_->Transcript().size(), 1u);
  EXPECT_EQ(host_->Transcript()[0].caption, "Trouble playing audio.");
  EXPECT_EQ(host_->Transcript()[0].text, "No CD in player?");
}

}  // namespace
