// MIDI clock out follows the song clock: Song Position Pointer 0 and Start when the song
// starts, 24 pulses to each of the song's beats for the whole performance, Stop at Esc.
#include <gtest/gtest.h>

#include "platform/controllers/Controllers.h"
#include "tests/controllers/ControllerSession.h"

using namespace controllertest;
using controllers::ClockOut;

namespace {

// What the clock sent, with the host time it was sent at.
class RecordingSink : public controllers::MidiSink {
 public:
  void Send(const std::vector<uint8_t>& message) override { sent.emplace_back(platform::host().TimeGetTime(), message); }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
};

struct TempoCase {
  const char* name;
  float tempo;
};

class ClockOverTwoMinutes : public testing::TestWithParam<TempoCase> {};

TEST_P(ClockOverTwoMinutes, KeepsToTheSongsBeatsFromStartToStop) {
  songfixture::SongRecipe recipe;
  recipe.tempo = GetParam().tempo;
  recipe.mainBars = 70;  // longer than the two minutes at either tempo
  ControllerSession session(recipe);
  RecordingSink sink;
  controllers::ControllerOptions options;
  options.clockSink = &sink;
  constexpr uint32_t kEsc = 120020;
  const auto sound = session.Run(std::string(kStartSong) + "at " + std::to_string(kEsc) + " keyup VK_ESCAPE\n",
                                 std::make_shared<controllers::Controllers>(options));

  ASSERT_GE(sink.sent.size(), 3u);
  EXPECT_EQ(sink.sent[0], (std::pair<uint32_t, std::vector<uint8_t>>{20, {0xF2, 0, 0}}));  // Song Position 0
  EXPECT_EQ(sink.sent[1], (std::pair<uint32_t, std::vector<uint8_t>>{20, {0xFA}}));        // Start
  EXPECT_EQ(sink.sent.back().second, std::vector<uint8_t>{0xFC});                         // Stop
  EXPECT_GE(sink.sent.back().first, kEsc);
  EXPECT_LT(sink.sent.back().first, kEsc + 100);
  std::vector<uint32_t> pulses;
  for (size_t i = 2; i + 1 < sink.sent.size(); ++i) {
    ASSERT_EQ(sink.sent[i].second, std::vector<uint8_t>{0xF8}) << "message " << i;
    pulses.push_back(sink.sent[i].first);
  }

  // The main track sounds each beat: pulse 24 n goes out with beat n's first sample, and
  // no beat passes without its 24 pulses.
  const std::vector<size_t> beats = Onsets(sound, 200);
  ASSERT_GT(beats.size(), 190u);  // at least 97 beats a minute for two minutes
  for (size_t n = 0; n < beats.size(); ++n) {
    const size_t pulse = n * ClockOut::PulsesPerQuarter;
    ASSERT_LT(pulse, pulses.size()) << "beat " << n << " came without its pulses";
    const double beatMs = 20.0 + static_cast<double>(beats[n]) / 44.1;
    EXPECT_NEAR(pulses[pulse], beatMs, 1.0) << "beat " << n;
  }
  const size_t pulsesAfterLastBeat = pulses.size() - (beats.size() - 1) * ClockOut::PulsesPerQuarter;
  EXPECT_GE(pulsesAfterLastBeat, 1u);
  EXPECT_LE(pulsesAfterLastBeat, static_cast<size_t>(ClockOut::PulsesPerQuarter));
}

INSTANTIATE_TEST_SUITE_P(Tempos, ClockOverTwoMinutes,
                         testing::Values(TempoCase{"At120Bpm", 120.0f}, TempoCase{"At97_5Bpm", 97.5f}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ClockAtTheSongsEnd, StopsWithTheSongAndStartsAgainWithTheNext) {
  songfixture::SongRecipe recipe;
  recipe.mainBars = 2;  // eight notes a beat apart: the song ends with the last one's release
  ControllerSession session(recipe);
  RecordingSink sink;
  controllers::ControllerOptions options;
  options.clockSink = &sink;
  session.Run(std::string(kStartSong) + "at 8000 keydown VK_RETURN\nat 9000 keyup VK_ESCAPE\n",
              std::make_shared<controllers::Controllers>(options));
  std::vector<std::pair<uint32_t, uint8_t>> marks;  // everything but the pulses
  size_t firstSongPulses = 0;
  for (const auto& [t, m] : sink.sent) {
    if (m[0] != 0xF8) marks.emplace_back(t, m[0]);
    if (m[0] == 0xF8 && marks.size() == 2) ++firstSongPulses;
  }
  ASSERT_EQ(marks.size(), 6u);
  EXPECT_EQ(marks[2].second, 0xFC);  // the first performance ended by itself
  EXPECT_GT(marks[2].first, 3511u);  // after the eighth beat, 3360 ticks at 245/256 a millisecond
  EXPECT_LT(marks[2].first, 8000u);
  EXPECT_GT(firstSongPulses, 7u * ClockOut::PulsesPerQuarter);
  EXPECT_EQ(marks[3], (std::pair<uint32_t, uint8_t>{8000, 0xF2}));  // the second starts from the top
  EXPECT_EQ(marks[4], (std::pair<uint32_t, uint8_t>{8000, 0xFA}));
  EXPECT_EQ(marks[5].second, 0xFC);
  EXPECT_GE(marks[5].first, 9000u);
}

TEST(ClockOut, ARestartStopsFirstAndASongWithoutDivisionSendsNothing) {
  RecordingSink sink;
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  {
    ClockOut clock(sink);
    clock.Change({true, 0, 256, 24});  // one pulse a millisecond
    clock.Service(9);
    EXPECT_EQ(clock.PulsesSent(), 10u);
    clock.Change({true, 10, 256, 24});
    EXPECT_EQ(clock.PulsesSent(), 1u);
    clock.Change({true, 20, 256, 0});
    clock.Service(1000);
    EXPECT_FALSE(clock.Running());
  }
  std::vector<uint8_t> kinds;
  for (const auto& [t, m] : sink.sent) kinds.push_back(m[0]);
  const std::vector<uint8_t> expected = {0xF2, 0xFA, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8,
                                         0xFC, 0xF2, 0xFA, 0xF8, 0xFC};
  EXPECT_EQ(kinds, expected);
  platform::InstallHost(nullptr);
}

// Five hours into a song at 120 BPM and 480 ticks a beat, past where a 32-bit product of
// time and tick rate wraps, the pulses still follow the song's ticks.
TEST(ClockOut, KeepsToTheSongClockForHours) {
  class CountingSink : public controllers::MidiSink {
   public:
    void Send(const std::vector<uint8_t>&) override {}
  } sink;
  ClockOut clock(sink);
  clock.Change({true, 0, 245, 480});
  for (const uint32_t ms : {17'000'000u, 18'000'000u}) {
    clock.Service(ms);
    const uint64_t songTicks = (uint64_t(ms) * 245) >> 8;
    EXPECT_EQ(clock.PulsesSent(), songTicks * 24 / 480 + 1) << ms << " ms";
  }
}

}  // namespace
