// The song maker's path end to end: a manifest and its loops made here, built, the
// tempo report read, and the built song rendered by `dubrel-tool render`, its loops
// heard where the song clock puts them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

constexpr uint32_t LoopRate = 22050;
constexpr uint32_t LoopFrames = 2 * LoopRate;  // 2.000 s: one bar of 4/4 at 120 BPM
constexpr int Bars = 8;

// A one-bar drum loop: a loud click (a burst well below the sound's Nyquist frequency, which
// the band-limited resampler passes), then silence to the bar's end.
Bytes DrumLoop() {
  Bytes wav = Wav(LoopRate, 1, 16, LoopFrames, 1);
  for (size_t f = 0; f < LoopFrames; ++f) {
    const int16_t v = f < 200 ? int16_t((f / 4) % 2 ? 20000 : -20000) : 0;  // a 2.8 kHz burst
    wav[44 + 2 * f] = uint8_t(v);
    wav[45 + 2 * f] = uint8_t(uint16_t(v) >> 8);
  }
  return wav;
}

// The main track plays the loop once a bar for `Bars` bars, then ends the performance.
std::vector<std::string> SongLines(const std::string& division, const std::string& sampleGain = "") {
  std::string events = "events = [";
  for (int bar = 0; bar < Bars; ++bar) {
    events += "[" + std::to_string(bar * 1920) + ", 0x99, 36, 127], [" + std::to_string(bar * 1920 + 100) +
              ", 0x89, 36, 0], ";
  }
  events += "[" + std::to_string(Bars * 1920) + ", 0x89, 36, 0]]";
  return {"name = \"Loops\"", "tempo = 120", division, "[main]", events, "looping = false", "note_offs_ring = true",
          "[[pad]]", "index = 0", "channel = 1", "events = [[0, 0x91, 48, 100], [900, 0x81, 48, 0]]",
          "[[sample]]", "file = \"drums.wav\"", "channel = 9", "keys = [36, 36]", "root_key = 36", sampleGain,
          "[screen]", "fill = \"pic.bmp\""};
}

struct Wave {
  uint32_t rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

Wave ReadWave(const fs::path& path) {
  const Bytes b = ReadFile(path);
  Wave w;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 16 <= b.size()) {
      w.channels = b[at + 10];
      w.rate = b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | uint32_t(b[at + 15]) << 24;
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      for (size_t i = at + 8; i + 1 < b.size() && i < at + 8 + size; i += 2) w.samples.push_back(int16_t(b[i] | b[i + 1] << 8));
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// Seconds from the first click to each later one: where a loud frame follows a quiet
// stretch.
std::vector<double> ClickTimes(const Wave& w) {
  std::vector<double> times;
  size_t quiet = w.rate;  // the start counts as quiet
  const size_t frames = w.channels > 0 ? w.samples.size() / size_t(w.channels) : 0;
  for (size_t f = 0; f < frames; ++f) {
    const bool loud = std::abs(w.samples[f * size_t(w.channels)]) > 2000;
    if (loud && quiet > w.rate / 10) times.push_back(double(f) / w.rate);
    quiet = loud ? 0 : quiet + 1;
  }
  for (double& t : times) t -= times.empty() ? 0.0 : times.front();
  return times;
}

class SongMaker : public BuildFolder {
 protected:
  ToolRun BuildSong(const std::string& division, const std::string& sampleGain = "") {
    WriteFile(folder / "drums.wav", DrumLoop());
    song = SongLines(division, sampleGain);
    return Build();
  }
  std::vector<double> Rendered() {
    const ToolRun run = Tool(folder, "render out/songs/small.sng --seconds 60 -o loops.wav 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    levelLine = run.out;
    return ClickTimes(ReadWave(folder / "loops.wav"));
  }
  std::string levelLine;  // what the last render said of its level
};

// 120 BPM at 480 ticks a quarter note is 245/256 ticks a millisecond: 119.63 BPM, 6.2 ms
// late a bar.
TEST_F(SongMaker, AtDivision480TheTempoReportSaysHowFarTheLoopsDrift) {
  const ToolRun run = BuildSong("");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("songs/small.sng plays at 119.63 BPM, not 120: at division 480 the song clock counts "
                         "245/256 ticks a millisecond, so it runs 99.3 ms late every 16 bars"),
            std::string::npos)
      << run.out;
  const std::vector<double> clicks = Rendered();
  ASSERT_EQ(clicks.size(), size_t(Bars)) << "one click a bar";
  EXPECT_NEAR(clicks.back(), (Bars - 1) * 2.0 * 120.0 / (245.0 / 256.0 * 60000.0 / 480.0), 0.003);
  EXPECT_GT(clicks.back(), (Bars - 1) * 2.0 + 0.035) << "the loops fall behind the bar";
}

TEST_F(SongMaker, AtTheExactDivisionTheLoopsKeepTheBar) {
  const ToolRun run = BuildSong("division = \"exact\"");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("plays at"), std::string::npos) << run.out;
  EXPECT_EQ(InspectJson(folder, "out/songs/small.sng")["padTracks"][0]["loopLength"], 2000) << "one bar at 500";
  const std::vector<double> clicks = Rendered();
  ASSERT_EQ(clicks.size(), size_t(Bars)) << "one click a bar";
  for (size_t bar = 0; bar < clicks.size(); ++bar) EXPECT_NEAR(clicks[bar], 2.0 * double(bar), 0.003) << bar;
  EXPECT_NE(levelLine.find(" dBFS, 0 clipped samples"), std::string::npos) << levelLine;
}

// A sample made too loud by its gain clips the bus: the render says so, with the count
// of full-scale samples its file holds.
TEST_F(SongMaker, ARenderThatClipsReportsItsPeakAndClippedSamples) {
  const ToolRun run = BuildSong("division = \"exact\"", "gain_db = 24");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(Rendered().size(), size_t(Bars));
  const Wave wave = ReadWave(folder / "loops.wav");
  const auto clipped = std::count_if(wave.samples.begin(), wave.samples.end(),
                                     [](int16_t v) { return v == 32767 || v == -32768; });
  ASSERT_GT(clipped, 0);
  EXPECT_EQ(levelLine, "peak 0.0 dBFS, " + std::to_string(clipped) + " clipped samples\n");
}

}  // namespace
}  // namespace buildtest
