// dubrel-tool render on a song built from a manifest: where it stops, the level line it
// prints on stdout at its end, and --normalize.
#include <regex>

#include "tests/tools/test_build_fixture.h"
#include "tools/RenderLevels.h"

namespace buildtest {
namespace {

// 44100 frames of four bytes each, so 176400 bytes for a second of sound.
constexpr uint64_t BytesPerSecond = 44100 * 4;

// RenderSong builds the song and runs the tool, then leaves the exit code and both output streams
// in the members for the test to judge. Seconds and Measured read the WAV itself, so they are of
// use only after a render.
class Render : public BuildFolder {
 protected:
  // Builds the song, its main track looping or not, and renders it with `args`.
  void RenderSong(bool looping, const std::string& args, const std::string& wav = "a.wav") {
    for (std::string& line : song) {
      if (line.rfind("looping", 0) == 0) line = looping ? "looping = true" : "looping = false";
    }
    ToolRun built = Build();
    // A failed ASSERT leaves only this method and not the test, so exitCode_ then keeps -1 or the
    // value of an earlier render.
    ASSERT_EQ(built.exitCode, 0) << built.out;
    // Messages go to a file of their own so that stdout can be compared whole. `args` is pasted
    // into a shell command, so a caller must quote names that hold spaces or a '#'.
    ToolRun run = Tool(folder, "render out/songs/small.sng -o " + wav + " " + args + " 2>err.txt");
    exitCode_ = run.exitCode;
    stdout_ = run.out;
    std::ifstream err(folder / "err.txt");
    stderr_.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  }
  // Holds only for a 44-byte header and 44.1 kHz frames of four bytes: 529244 bytes give (529244 -
  // 44) / 176400 = 3 s.
  double Seconds(const std::string& wav = "a.wav") const {
    return static_cast<double>(fs::file_size(folder / wav) - 44) / BytesPerSecond;
  }
  tool::Levels Measured(const std::string& wav) const {
    tool::Levels levels;
    std::string error;
    EXPECT_TRUE(tool::MeasureWav((folder / wav).string(), levels, error)) << error;
    return levels;
  }
  int exitCode_ = -1;
  std::string stdout_, stderr_;
};

struct Ending {
  const char* name;
  bool looping;
  const char* args;
  bool capSaid;
  double minSeconds, maxSeconds;
};

const Ending Endings[] = {
    {"AnEndingSongStopsWhereItEnds", false, "", false, 0.5, 20},
    {"ALoopingSongStopsAtTheCapAndSaysSo", true, "", true, 600, 610},
    {"SecondsStopALoopingSong", true, "--seconds 3", false, 3, 8},
};

class RenderEnding : public Render, public ::testing::WithParamInterface<Ending> {};

TEST_P(RenderEnding, IsTheOneAskedFor) {
  const Ending& c = GetParam();
  RenderSong(c.looping, c.args);
  EXPECT_EQ(exitCode_, 0) << stderr_;
  // Compares two truth values, so a cap message nobody expected fails just as a missing one does.
  EXPECT_EQ(stderr_.find("stopped at 600 s") != std::string::npos, c.capSaid) << stderr_;
  EXPECT_GE(Seconds(), c.minSeconds);
  EXPECT_LE(Seconds(), c.maxSeconds);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderEnding, ::testing::ValuesIn(Endings),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Render, PrintsTheLevelOfTheFileAsItsOnlyLine) {
  RenderSong(false, "");
  ASSERT_EQ(exitCode_, 0) << stderr_;
  // regex_match takes the whole text, so a second line or a peak without its minus sign fails.
  EXPECT_TRUE(std::regex_match(stdout_, std::regex("peak -[0-9]+\\.[0-9] dBFS, [0-9]+ clipped samples\n"))) << stdout_;
  EXPECT_EQ(stdout_, tool::LevelsLine(Measured("a.wav")) + "\n");
  EXPECT_GT(Measured("a.wav").peak, 0);
}

TEST_F(Render, NormalizeScalesTheRenderToMinusOneDecibel) {
  RenderSong(false, "", "plain.wav");
  const tool::Levels plain = Measured("plain.wav");
  ASSERT_GT(plain.peak, 0);
  ToolRun run = Tool(folder, "render out/songs/small.sng --normalize -o loud.wav 2>/dev/null");
  ASSERT_EQ(run.exitCode, 0);
  // The clipped count expected is that of the plain render, although the peak is the scaled one.
  EXPECT_EQ(run.out, "peak -1.0 dBFS, " + std::to_string(plain.clipped) + " clipped samples\n");
  const Bytes before = ReadFile(folder / "plain.wav"), after = ReadFile(folder / "loud.wav");
  ASSERT_EQ(before.size(), after.size());
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 44, after.begin()));  // the header as written
  const double gain = tool::NormalizingGain(plain.peak);
  // A step of 1009 samples stays on sample boundaries and, being odd, visits left and right in
  // turn.
  for (size_t i = 44; i + 1 < before.size(); i += 2 * 1009) {
    const auto a = static_cast<int16_t>(before[i] | before[i + 1] << 8), b = static_cast<int16_t>(after[i] | after[i + 1] << 8);
    // Rounding to a whole step moves a sample by at most 0.5; the rest allows for floating-point
    // error.
    EXPECT_NEAR(b, a * gain, 0.5001) << "at byte " << i;
  }
}

// A mix the program refuses ends the render: a WAV without it would pass for one with it.
TEST_F(Render, AMixTheProgramRefusesEndsTheRender) {
  RenderSong(false, "--mix two.mid");
  EXPECT_EQ(exitCode_, 1);
  EXPECT_NE(stderr_.find("More than 1 track in MIDI file."), std::string::npos) << stderr_;
  EXPECT_EQ(stdout_, "");
}

// The mix is handed to the program by its whole name: a '#' in it starts no comment.
TEST_F(Render, AMixIsReadByItsWholeName) {
  const Bytes mix = Smf(0, 480, {{{0, {0x90, 0, 64}}, {500, {0x80, 0, 64}}}});
  WriteFile(folder / "take #2.mid", mix);
  WriteFile(folder / "take2.mid", mix);
  // The quotes keep the shell from taking '#' as a comment, so only the program's own reading of
  // the name is tested.
  RenderSong(false, "--mix 'take #2.mid' --seconds 2", "hash.wav");
  ASSERT_EQ(exitCode_, 0) << stderr_;
  RenderSong(false, "--mix take2.mid --seconds 2", "plain.wav");
  ASSERT_EQ(exitCode_, 0) << stderr_;
  EXPECT_EQ(ReadFile(folder / "hash.wav"), ReadFile(folder / "plain.wav"));
}

}  // namespace
}  // namespace buildtest
