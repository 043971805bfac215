// Playback as a performer hears it: whole sessions through the headless sound output,
// checked on the onsets and silences of the WAV. The main track's sample sounds on the
// left channel only and the pads' sample on the right, so each side can be read alone.
// At 120 BPM the song clock reads (ms x rate) >> 8 ticks, ms counted from the Start,
// which is also frame 0 of the sound: rate 245 at 480 ticks per beat, 49 at 96.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/e2e/WavSignal.h"
#include "tests/song/SongFixture.h"
#include "tests/support/DataFolder.h"

using namespace platform;
using wavsignal::FramesPerMs;
using wavsignal::Onsets;

namespace {

constexpr int Left = 0;
constexpr int Right = 1;
constexpr size_t OnsetGap = 200;  // silent frames before a sound counts as a new onset
constexpr uint32_t TickRate = 245;
constexpr uint32_t TickRateAt96 = 49;
constexpr double OnsetTolerance = 2 * FramesPerMs;  // the session's idle ticks come 2 ms apart

// The first ms after the Start whose song time reaches `tick`.
uint64_t MsOfTick(uint64_t tick, uint32_t rate = TickRate) { return (tick * 256 + rate - 1) / rate; }
uint64_t TickOfMs(uint64_t ms, uint32_t rate = TickRate) { return (ms * rate) >> 8; }
double FrameOfMs(uint64_t ms) { return static_cast<double>(ms) * FramesPerMs; }

// The fixture song with its two samples panned apart.
songfixture::SongRecipe PannedRecipe() {
  songfixture::SongRecipe recipe;
  recipe.samples[0].pan = 0x0000;  // main track: left
  recipe.samples[1].pan = 0xFFFF;  // pads: right
  return recipe;
}

// Expects one onset per entry of `ms` (ms after the Start), each within a millisecond.
void ExpectOnsetsAt(const std::vector<size_t>& onsets, const std::vector<uint64_t>& ms, size_t firstFrame = 0) {
  ASSERT_FALSE(ms.empty());
  std::string heard;
  for (size_t f : onsets) heard += std::to_string(f / FramesPerMs) + " ";
  ASSERT_EQ(onsets.size(), ms.size()) << "onsets at ms " << heard;
  for (size_t i = 0; i < ms.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(onsets[i] - firstFrame), FrameOfMs(ms[i]), OnsetTolerance) << "onset " << i;
  }
}

// The ms of every multiple of `step` ticks from `fromTick` (inclusive) to `toTick`
// (exclusive).
std::vector<uint64_t> MsOfEvery(uint64_t step, uint64_t fromTick, uint64_t toTick, uint32_t rate = TickRate) {
  std::vector<uint64_t> ms;
  for (uint64_t t = (fromTick + step - 1) / step * step; t < toTick; t += step) ms.push_back(MsOfTick(t, rate));
  return ms;
}

class PlaybackSound : public ::testing::Test {
 protected:
  void SetUp() override { ResetShell(); }
  void TearDown() override {
    InstallHost(nullptr);
    ResetShell();
  }

  // Runs the program on one song made from `recipe`: the title loads it at 10 ms and
  // Enter starts it at 20 ms; `script` times are ms after that Start. The sound heard.
  std::vector<int16_t> Perform(const songfixture::SongRecipe& recipe, const std::string& script) {
    apptest::DataFolder data(1, recipe);
    HeadlessOptions options;
    options.script = "at 10 keyup VK_RETURN\nat 20 keydown VK_RETURN\n" + Shifted(script);
    options.audioOutPath = (data.Path() / "audio.wav").string();
    auto host = std::make_unique<HeadlessHost>(options);
    EXPECT_TRUE(host->ScriptErrors().empty());
    InstallHost(host.get());
    EXPECT_EQ(AppMain("", "dubrel"), 0);
    EXPECT_TRUE(host->Transcript().empty());
    InstallHost(nullptr);
    host.reset();  // closes the WAV
    return wavsignal::ReadWavSamples(data.Path() / "audio.wav");
  }

 private:
  // "at MS ..." lines with MS counted from the Start at 20.
  static std::string Shifted(const std::string& script) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
      size_t end = script.find('\n', at);
      if (end == std::string::npos) end = script.size();
      const std::string line = script.substr(at, end - at);
      const size_t space = line.find(' ', 3);
      out += "at " + std::to_string(std::stoul(line.substr(3, space - 3)) + 20) + line.substr(space) + "\n";
      at = end + 1;
    }
    return out;
  }
};

// A grid phrase pad (kind 6) at 96 ticks per beat, where some five idle ticks read each
// song tick: pressed at 2510 ms, while the clock reads the grid line 480, it fires there
// and at every 240-tick line while held, up to the release at 12510 ms (tick 2394); each
// time its phrase sounds its first note, and its second 192 ticks later. Eight
// restarts, more than the six voice slots of the sample, all heard.
TEST_F(PlaybackSound, AGridPhrasePadSoundsAtEveryGridLineWhileHeld) {
  songfixture::SongRecipe recipe = PannedRecipe();
  recipe.ppq = 96;
  recipe.mainBars = 12;
  recipe.directionKind[0] = 6;
  ASSERT_EQ(TickOfMs(2508, TickRateAt96), 480u);
  ASSERT_EQ(TickOfMs(2512, TickRateAt96), 480u);
  const auto sound = Perform(recipe, "at 2510 keydown I\nat 12510 keyup I\nat 13000 keyup VK_ESCAPE");
  const uint64_t released = TickOfMs(12510, TickRateAt96);
  std::vector<uint64_t> notes;
  for (uint64_t line = 480; line <= released; line += 240) {
    for (uint64_t note : {line, line + 192}) {
      if (note <= released) notes.push_back(MsOfTick(note, TickRateAt96));
    }
  }
  EXPECT_EQ(notes.size(), 16u);
  notes[0] = 2511;  // the press fires at once, within the idle tick or two it reaches the engine in
  ExpectOnsetsAt(Onsets(sound, OnsetGap, Right), notes);
}

// A phrase pad that does not loop has captured its whole part at the Start. Pressed at
// 1000 ms it starts the phrase (notes every 960 ticks); released at 2500 ms it stops it.
TEST_F(PlaybackSound, APhrasePadThatDoesNotLoopStartsAndStopsItsPhrase) {
  songfixture::SongRecipe recipe = PannedRecipe();
  recipe.directionKind[0] = 5;
  recipe.padLooping[0] = 0;
  const auto sound = Perform(recipe, "at 1000 keydown I\nat 2500 keyup I\nat 5000 keyup VK_ESCAPE");
  const uint64_t pressed = TickOfMs(1000);
  ExpectOnsetsAt(Onsets(sound, OnsetGap, Right), {1000, MsOfTick(pressed + 960)});
  EXPECT_TRUE(wavsignal::SilentFrom(sound, static_cast<size_t>(FrameOfMs(2500)), Right));
}

// A pad whose loop has no length plays its part once (notes every 960 ticks up to
// 6720, its end at 7680) and is then silent, held or not.
TEST_F(PlaybackSound, APadWithALoopOfNoLengthIsSilentAfterItsPart) {
  songfixture::SongRecipe recipe = PannedRecipe();
  recipe.mainBars = 12;
  const auto sound = Perform(recipe, "at 100 keydown I\nat 12000 keyup I\nat 12100 keyup VK_ESCAPE");
  ExpectOnsetsAt(Onsets(sound, OnsetGap, Right), MsOfEvery(960, TickOfMs(100) + 1, 7680));
  EXPECT_TRUE(wavsignal::SilentFrom(sound, static_cast<size_t>(FrameOfMs(MsOfTick(7680))), Right));
}

// Pad, Latch press and Latch release recorded in one ms are all replayed: the pad
// stays latched after its release at 1200 ms and sounds its notes at 960, 1920 and
// 2880 ticks until the recorded Stop at 4000 ms, in the recording and in the replay.
TEST_F(PlaybackSound, AMixRecordedLivePerformsEveryActionOnReplay) {
  const platform::Rect record = songfixture::ButtonRect(2);
  const std::string click = std::to_string(record.left + 10) + " " + std::to_string(record.top + 10);
  // The record button starts a recorded performance at 5000 ms; the replay starts with
  // Enter at 10000 ms. Times below are from the Start at 20 ms of the unrecorded one.
  const auto sound = Perform(PannedRecipe(),
                             "at 100 keyup VK_ESCAPE\n"
                             "at 5000 mousedown " + click + "\n"
                             "at 5000 mouseup " + click + "\n"
                             "at 6000 keydown I\nat 6000 keydown VK_SPACE\nat 6000 keyup VK_SPACE\n"
                             "at 6200 keyup I\n"
                             "at 9000 keyup VK_ESCAPE\n"
                             "at 10000 keydown VK_RETURN\n"
                             "at 15000 keyup VK_ESCAPE");
  const std::vector<size_t> onsets = Onsets(sound, OnsetGap, Right);
  ASSERT_EQ(onsets.size(), 6u) << "three notes recorded, three replayed";
  for (size_t i : {1u, 2u, 4u, 5u}) {
    EXPECT_NEAR(static_cast<double>(onsets[i] - onsets[i - 1]), FrameOfMs(MsOfTick(960)), OnsetTolerance) << i;
  }
}

// Six performances stopped with Esc at 150 ms, while the main track's first note holds
// its sample's voice slot, then one of 1980 ms: the last still sounds its four notes.
TEST_F(PlaybackSound, NotesSoundingAtEscDoNotSilenceTheNextPerformances) {
  std::string script = "at 150 keyup VK_ESCAPE\n";
  for (int run = 1; run < 7; ++run) {
    script += "at " + std::to_string(1000 * run) + " keydown VK_RETURN\n";
    if (run < 6) script += "at " + std::to_string(1000 * run + 150) + " keyup VK_ESCAPE\n";
  }
  script += "at 7980 keyup VK_ESCAPE";
  const std::vector<size_t> onsets = Onsets(Perform(PannedRecipe(), script), OnsetGap, Left);
  ASSERT_EQ(onsets.size(), 10u) << "one note in each short performance, four in the last";
  for (size_t i = 7; i < 10; ++i) {
    EXPECT_NEAR(static_cast<double>(onsets[i] - onsets[i - 1]), FrameOfMs(MsOfTick(480)), OnsetTolerance) << i;
  }
}

// A performance played second sounds as it does played first, whatever the pads of the
// one before left stopped. The probe: a break from 1000 to 1500 ms (it silences the main
// track and pads 0 to 3, and brings the main track back), then pad 0 held from 2000 to
// 2500 ms (pad 0 stops pad 1 and, released, brings back what it stopped). The first
// performance starts at 20 ms and ends by 1000 ms with pad 1 latched and stopped by
// pad 0; the probe then starts at 1020 ms, and the session's sound must end with the
// probe's own: releasing pad 0 does not bring back the pad of the last performance.
TEST_F(PlaybackSound, APerformancePlayedSecondSoundsAsPlayedFirst) {
  songfixture::SongRecipe recipe = PannedRecipe();
  recipe.padLinks[0][1] = 1;
  // The probe's lines, ms from its Start, with the Start itself first.
  const std::vector<std::pair<uint32_t, std::string>> probe = {
      {0, "keydown VK_RETURN"}, {1000, "keydown VK_CONTROL"}, {1500, "keyup VK_CONTROL"},
      {2000, "keydown I"},      {2500, "keyup I"},            {4000, "keyup VK_ESCAPE"}};
  const auto probeFrom = [&](uint32_t start, size_t firstLine) {
    std::string script;
    for (size_t i = firstLine; i < probe.size(); ++i) {
      script += "\nat " + std::to_string(start + probe[i].first) + " " + probe[i].second;
    }
    return script;
  };
  const auto alone = Perform(recipe, probeFrom(0, 1).substr(1));
  ASSERT_GE(alone.size(), static_cast<size_t>(2 * FrameOfMs(4000)));
  const std::string first =
      "at 100 keydown O\nat 150 keydown VK_SPACE\nat 200 keyup O\nat 250 keyup VK_SPACE\n"
      "at 400 keydown I\nat 600 keyup VK_ESCAPE\nat 700 keyup I";
  const auto session = Perform(recipe, first + probeFrom(1000, 0));
  ASSERT_GT(session.size(), alone.size());
  const size_t start = session.size() - alone.size();
  const auto differs = std::mismatch(alone.begin(), alone.end(), session.begin() + static_cast<ptrdiff_t>(start));
  EXPECT_EQ(differs.first, alone.end()) << "the probe differs from "
                                        << static_cast<double>(differs.first - alone.begin()) / 2 / FramesPerMs << " ms on";
}

// A looping song performed across the point where elapsed ms x tick rate passes 2^32
// (after about 4 h 52 min), on a host clock that itself wraps during the performance.
// The engine runs on ten-millisecond ticks without a sound output up to ten seconds
// before that point; then the output opens and it runs on millisecond ticks for twenty
// seconds, with pad 0 held from two to six seconds after the wrap.
class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramWideActionFlags();
    HeadlessOptions options;
    options.audioOutPath = (data_.Path() / "long.wav").string();
    host_ = std::make_unique<HeadlessHost>(options);
    InstallHost(host_.get());
    MixerOpen(20, 44100);
    pool_ = std::make_unique<songfixture::SongPool>();
    songfixture::SongRecipe recipe = PannedRecipe();
    recipe.mainLooping = 1;
    recipe.loopBars = 4;
    song_ = songfixture::LoadSong(pool_->pool, songfixture::SongFileBytes(recipe));
    ASSERT_EQ(song_->loadComplete, 1);
  }
  void TearDown() override {
    MixerCloseDS();
    song_.reset();
    pool_.reset();
    InstallHost(nullptr);
  }
  void TickAt(uint64_t elapsed, int action = None, int kind = NoTransition) {
    host_->SetTime(static_cast<uint32_t>(start_ + elapsed));
    song_->PerformAction(action, kind, host_->Screen());
  }

  static constexpr uint64_t WrapMs = ((uint64_t(1) << 32) + TickRate - 1) / TickRate;
  const uint32_t start_ = 0xFFFFFFFFu - 3600000;  // the host clock wraps an hour in
  apptest::DataFolder data_{1};
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<songfixture::SongPool> pool_;
  std::unique_ptr<CSong> song_;
};

TEST_F(LongRun, ALoopingSongKeepsItsOnsetsAndPadsAcrossTheClockWrap) {
  host_->SetTime(start_);
  song_->BeginPerformance(host_->Screen());
  song_->playing = 1;
  const uint64_t opened = WrapMs - 10000;
  for (uint64_t ms = 0; ms < opened; ms += 10) TickAt(ms);
  ASSERT_EQ(song_->playing, 1);
  host_->SetTime(static_cast<uint32_t>(start_ + opened));
  MixerOpenDS();
  const uint64_t pressed = WrapMs + 2000;
  const uint64_t released = WrapMs + 6000;
  for (uint64_t ms = opened; ms < WrapMs + 10000; ++ms) {
    if (ms == pressed) TickAt(ms, Track0, KeyPress);
    if (ms == released) TickAt(ms, Track0, KeyRelease);
    TickAt(ms);
  }
  EXPECT_EQ(song_->playing, 1);
  MixerCloseDS();
  host_.reset();  // closes the WAV
  InstallHost(nullptr);
  const auto sound = wavsignal::ReadWavSamples(data_.Path() / "long.wav");
  ASSERT_GE(sound.size(), static_cast<size_t>(2 * FrameOfMs(19000)));

  // Voices started while no output was open finish their stop ramps in the first
  // milliseconds; onsets are counted from 10 ms on.
  const auto offset = [&](const std::vector<uint64_t>& ms) {
    std::vector<uint64_t> shifted;
    for (uint64_t m : ms) shifted.push_back(m - opened);
    return shifted;
  };
  const auto from10ms = [&](std::vector<size_t> onsets) {
    std::erase_if(onsets, [](size_t f) { return f < FrameOfMs(10); });
    return onsets;
  };
  // The main track: a note on every beat of its four-bar loop.
  ExpectOnsetsAt(from10ms(Onsets(sound, OnsetGap, Left)),
                 offset(MsOfEvery(480, TickOfMs(opened + 10) + 1, TickOfMs(WrapMs + 10000))));
  // Pad 0 plays its part (notes every 960 ticks) while held.
  ExpectOnsetsAt(Onsets(sound, OnsetGap, Right), offset(MsOfEvery(960, TickOfMs(pressed) + 1, TickOfMs(released) + 1)));
}

}  // namespace
