// The device's results for each command, and a track heard through the headless host's
// WAV: from the play on, piece after piece, on into the next track, and not after a stop.
#include <gtest/gtest.h>

#include <fstream>

#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/media/cdaudio/CdAudio.h"
#include "tests/cdaudio/SoundFiles.h"

using namespace cdtest;
using namespace platform;
namespace fs = std::filesystem;

namespace {

// Gives each test a real device over its own folder, with the headless host recording what is
// played. Tests drive time through Idle and look at the sound only at the end, through Heard.
class CdDevice : public testing::Test {
 protected:
  void SetUp() override { StartHost(); }
  void TearDown() override {
    // The device goes while its host is still installed, and the host is uninstalled before
    // `host_` frees it, so no dangling pointer stays behind. After Heard both calls find nothing
    // left to do.
    device_.reset();
    InstallHost(nullptr);
  }
  void StartHost() {
    HeadlessOptions o;
    o.audioOutPath = Wav().string();
    // Start-up order: host, then mixer, then device. Heard and TearDown take the device and the
    // host down in reverse.
    host_ = std::make_unique<HeadlessHost>(o);
    InstallHost(host_.get());
    MixerOpen(20, 44100);
    device_ = std::make_unique<CdAudioDevice>(folder_.Path());
  }
  // Ends the session, so its WAV is complete, and reads it.
  std::vector<int16_t> Heard() {
    // Leaves `device_` and `host_` null, so Idle and Send must not be called after Heard.
    device_.reset();
    InstallHost(nullptr);
    host_.reset();
    return ReadSound(Wav());
  }
  // `ms` idle turns of the program, the device serviced in each.
  void Idle(int ms) {
    // One turn stands for one millisecond of sound: Idle(300) while playing records 300 * 44.1 =
    // 13230 frames.
    for (int i = 0; i < ms; ++i) {
      host_->WaitBriefly();
      device_->Service();
    }
  }
  // For steps where only the result code matters; the reply text is dropped.
  uint32_t Send(const std::string& command) {
    std::string reply;
    return device_->Send(command, reply);
  }
  // The recording shares the folder searched for tracks, which works because its name is not a
  // track name.
  fs::path Wav() const { return folder_.Path() / "heard.wav"; }

  // Declared first so that it is destroyed last, once the device and the host that use files in
  // the folder are gone.
  TempFolder folder_;
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<CdAudioDevice> device_;
};

// One command with the exact code and reply text it must give; the steps of a case run in order on
// the same device, so each depends on the state left by those before.
struct Step {
  const char* command;
  uint32_t result;
  const char* reply;
};

struct ResultCase {
  const char* name;
  // A name ending in .wav gets 0.1 s of real sound; any other name becomes an empty file, which
  // can be listed as a track but not decoded.
  std::vector<const char*> files;  // made in the program folder
  std::vector<Step> steps;
};
void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class CdDeviceResults : public CdDevice, public testing::WithParamInterface<ResultCase> {};

TEST_P(CdDeviceResults, AnswerEachCommand) {
  for (const char* f : GetParam().files) {
    if (fs::path(f).extension() == ".wav") {
      WriteSound(folder_.Path() / f, Kind::Wav, 44100, 2, Tone(440, 44100, 2, 4410));
    } else {
      folder_.Touch(f);  // not sound at all
    }
  }
  for (const Step& s : GetParam().steps) {
    // Filled beforehand so that a success expecting "" proves the device clears the reply instead
    // of leaving it alone.
    std::string reply = "stale";
    EXPECT_EQ(device_->Send(s.command, reply), s.result) << s.command;
    EXPECT_EQ(reply, s.reply) << s.command;
  }
}

const char* const NotOpen = "The CD device is not open.";

// Opening needs at least one track file, and song.wav is not one. A bad track shows only when it
// is played: the empty track03.ogg does not hinder the open, and after its failure track 2 still
// plays. A play without a number succeeds with only track 2 present, so it does not insist on
// track 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CdDeviceResults,
    testing::Values(
        ResultCase{"NoTracksNoDisc",
                   {"song.wav"},
                   {{"Open CDAudio", MciNoDevice, ""},
                    {"Set CDAudio Time Format TMSF", MciNoDevice, NotOpen},
                    {"Play CDAudio from 2", MciNoDevice, NotOpen},
                    {"Stop CDAudio", MciNoDevice, NotOpen},
                    {"Close CDAudio", MciNoDevice, NotOpen}}},
        ResultCase{"OpenTwiceIsAlreadyOpenUntilClosed",
                   {"track02.wav"},
                   {{"Open CDAudio", 0, ""},
                    {"Open CDAudio", MciDeviceOpen, "The CD device is already open."},
                    {"Close CDAudio", 0, ""},
                    {"Close CDAudio", MciNoDevice, NotOpen},
                    {"Open CDAudio", 0, ""}}},
        ResultCase{"TheTitlesPlayAndStop",
                   {"track02.wav"},
                   {{"Open CDAudio", 0, ""},
                    {"Set CDAudio Time Format TMSF", 0, ""},
                    {"Play CDAudio from 2", 0, ""},
                    {"Play CDAudio from 2", 0, ""},
                    {"Stop CDAudio", 0, ""},
                    {"Stop CDAudio", 0, ""},
                    {"Close CDAudio", 0, ""}}},
        ResultCase{"AMissingTrackIsNotOnTheDisc",
                   {"track02.wav"},
                   {{"Open CDAudio", 0, ""},
                    {"Play CDAudio from 3", CdNoSuchTrack, "Track 3 is not on the disc."},
                    {"Play CDAudio from 0", CdNoSuchTrack, "Track 0 is not on the disc."},
                    {"Play CDAudio", 0, ""}}},
        ResultCase{"AnUnreadableTrackCannotBePlayed",
                   {"track02.wav", "track03.ogg"},
                   {{"Open CDAudio", 0, ""},
                    {"Play CDAudio from 3", CdCannotPlay, "Track 3 cannot be read."},
                    {"Play CDAudio from 2", 0, ""}}},
        ResultCase{"UnknownCommandsAreRefusedOpenOrNot",
                   {"track02.wav"},
                   {{"Eject CDAudio", CdUnrecognizedCommand, "The CD device does not know this command."},
                    {"Open CDAudio", 0, ""},
                    {"Play CDAudio from 2 to 3", CdUnrecognizedCommand, "The CD device does not know this command."}}}),
    [](const testing::TestParamInfo<ResultCase>& c) { return c.param.name; });

TEST_F(CdDevice, WithoutASoundOutputNothingCanBeHeard) {
  WriteSound(folder_.Path() / "track02.wav", Kind::Wav, 44100, 2, Tone(440, 44100, 2, 4410));
  MixerOpen(20, 1);  // a rate the mixer refuses: it stays closed
  std::string reply;
  // Opening depends on the track files alone; the closed mixer matters only once something is to
  // be played.
  EXPECT_EQ(device_->Send("open cdaudio", reply), 0u);
  EXPECT_EQ(device_->Send("play cdaudio from 2", reply), CdCannotPlay);
  EXPECT_EQ(reply, "There is no sound output to play on.");
}

TEST_F(CdDevice, ATrackPlaysPieceByPieceAndGoesOnWithTheNextToTheEnd) {
  // Longer than what one play queues, so the idle turns must keep feeding.
  const std::vector<int16_t> two = Tone(440, 44100, 2, 40000);
  const std::vector<int16_t> three = Tone(660, 44100, 2, 9000);
  WriteSound(folder_.Path() / "track02.wav", Kind::Wav, 44100, 2, two);
  // The next track lies in another folder and another format, so going on must not depend on
  // either staying the same.
  fs::create_directories(folder_.Path() / "Music");
  WriteSound(folder_.Path() / "Music" / "Track3.flac", Kind::Flac, 44100, 2, three);
  // At 44100 Hz these 5 ms would be about 220 silent frames at the head of the WAV if they were
  // recorded, and the comparison from its first sample would fail.
  Idle(5);  // before the play: nothing is heard
  ASSERT_EQ(Send("open cdaudio"), 0u);
  ASSERT_EQ(Send("play cdaudio from 2"), 0u);
  EXPECT_EQ(device_->PlayingTrack(), 2);
  // Track 2 lasts 40000 / 44.1 = 907 ms, so 950 turns end about 43 ms into track 3.
  Idle(950);
  EXPECT_EQ(device_->PlayingTrack(), 3);
  // Track 3 lasts 9000 / 44.1 = 204 ms, of which about 161 are left; 300 turns run well past its
  // end.
  Idle(300);
  EXPECT_EQ(device_->PlayingTrack(), 0);  // the disc played to its end

  std::vector<int16_t> want = two;
  want.insert(want.end(), three.begin(), three.end());
  const std::vector<int16_t> heard = Heard();
  ASSERT_GE(heard.size(), want.size());
  // Comparing against both tracks joined also proves that no gap and no lost frame lies between
  // them.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), heard.begin()));
  // The sizes count samples, not frames: 2 * 44 * 2 = 176 samples are 88 stereo frames, about 2 ms
  // of trailing silence.
  EXPECT_LT(heard.size() - want.size(), 2u * 44 * 2);  // what ran dry is at most one or two fills
}

TEST_F(CdDevice, StopEndsTheSoundAndAPlayStartsTheTrackAgain) {
  // Three seconds, so neither play gets near the end of the track and only the stop and the close
  // can end the sound.
  const std::vector<int16_t> two = Tone(440, 44100, 2, 3 * 44100);
  WriteSound(folder_.Path() / "track02.wav", Kind::Wav, 44100, 2, two);
  ASSERT_EQ(Send("open cdaudio"), 0u);
  ASSERT_EQ(Send("play cdaudio from 2"), 0u);
  Idle(300);
  ASSERT_EQ(Send("stop cdaudio"), 0u);  // tops up first: the 300 ms are heard
  EXPECT_EQ(device_->PlayingTrack(), 0);
  Idle(200);
  ASSERT_EQ(Send("play cdaudio from 2"), 0u);
  Idle(100);
  // Closed without a stop before it: the close alone has to end the sound.
  Send("close cdaudio");
  Idle(100);

  // Frames, at 44.1 per millisecond written as 441 / 10 to stay in whole numbers: 13230 and 4410.
  // The WAV then holds 2 * 17640 = 35280 samples.
  const size_t first = 300 * 441 / 10, second = 100 * 441 / 10;
  const std::vector<int16_t> heard = Heard();
  ASSERT_EQ(heard.size(), 2 * (first + second));  // nothing while stopped or after the close
  EXPECT_TRUE(std::equal(two.begin(), two.begin() + 2 * first, heard.begin()));
  // The second stretch is compared with the start of the track, so a play that resumed where the
  // stop fell would fail here.
  EXPECT_TRUE(std::equal(two.begin(), two.begin() + 2 * second, heard.begin() + 2 * first));
}

TEST_F(CdDevice, AReopenedMixerEndsThePlayingTrack) {
  WriteSound(folder_.Path() / "track02.wav", Kind::Wav, 44100, 2, Tone(440, 44100, 2, 3 * 44100));
  ASSERT_EQ(Send("open cdaudio"), 0u);
  ASSERT_EQ(Send("play cdaudio from 2"), 0u);
  Idle(10);
  // Reopens the mixer behind the device's back, with no command sent to it. The turns after it
  // give Service the chance to notice.
  MixerOpen(20, 44100);
  Idle(10);
  EXPECT_EQ(device_->PlayingTrack(), 0);
  // Succeeds without another open: losing the mixer ends the track but leaves the device open.
  EXPECT_EQ(Send("play cdaudio from 2"), 0u);  // and it can play again
  EXPECT_EQ(device_->PlayingTrack(), 2);
}

}  // namespace
