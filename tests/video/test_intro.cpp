// The program started headless with an intro video in its folder: the intro plays in the
// centred 640 x 480 area, ignores keys, takes the clicks inside its area and lets those
// beside it reach the title, and gives way to the title screen at its end; a video that
// does not decode is no intro at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "tests/mixer/SignalMeasure.h"
#include "tests/support/DataFolder.h"
#include "tests/title/PngReader.h"
#include "tests/title/TitleFixture.h"
#include "tests/video/VideoFixture.h"

using namespace videotest;
namespace fs = std::filesystem;
namespace tf = titlefixture;

namespace {

// An 800 x 600 window: the video's area is (80, 60) to (720, 540); the title's main
// screen, once painted, lies centred at (100, 100).
constexpr int TitleX = 100, TitleY = 100;

struct ProgramRun {
  int exitCode = -1;
  std::vector<std::string> transcript;
  fs::path out;
  std::optional<PngPixels> Shot(const std::string& name) const { return ReadPng((out / (name + ".png")).string()); }
};

class IntroTest : public ::testing::Test {
 protected:
  static fs::path BuiltProgram() { return fs::path(DUBREL_BINARY_DIR) / "app" / "dubrel"; }
  ProgramRun RunProgram(const std::string& script, const fs::path& program = BuiltProgram()) {
    std::ofstream(out_.Path() / "session.script") << script;
    const fs::path o = out_.Path();
    const std::string command = "'" + program.string() + "' --headless --size 800x600 --data '" + data_.Path().string() +
                                "' --script '" + (o / "session.script").string() + "' --transcript '" +
                                (o / "transcript.jsonl").string() + "' --screenshot-dir '" + o.string() +
                                "' --audio-out '" + (o / "out.wav").string() + "' 2>/dev/null";
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(o / "transcript.jsonl");
    for (std::string line; std::getline(in, line);) run.transcript.push_back(line);
    run.out = o;
    return run;
  }
  fs::path IntroPath() const { return data_.Path() / "drivers" / "dubrel.avi"; }

  apptest::DataFolder data_{3};
  ScratchFolder out_{"intro-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

uint32_t At(const PngPixels& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + x] & 0xFFFFFF; }

// Song 1's entry lies above the video's area while the title's origin is still (0, 0).
constexpr int SongOneX = 20, SongOneY = 50;

TEST_F(IntroTest, PlaysCentredIgnoresKeysPassesClicksBesideItAndEndsOnTheTitle) {
  ASSERT_TRUE(MakeVideo(IntroPath(), VideoRecipe{}));
  const ProgramRun run = RunProgram(
      "at 300 screenshot red\n"
      "at 400 mousedown 20 50\n"
      "at 410 mouseup 20 50\n"
      "at 500 screenshot clicked\n"
      "at 600 keyup Y\n"           // the about box, were keys heard
      "at 610 keyup VK_RIGHT\n"    // the next song
      "at 620 keydown VK_RETURN\n"
      "at 630 keyup VK_RETURN\n"   // loading the selected song
      "at 1500 screenshot blue\n"
      "at 2300 screenshot title\n"
      "at 2400 keyup Y\n");
  EXPECT_EQ(run.exitCode, 0);

  const auto red = run.Shot("red"), clicked = run.Shot("clicked"), blue = run.Shot("blue"), title = run.Shot("title");
  ASSERT_TRUE(red && clicked && blue && title);
  for (auto [x, y] : {std::pair{80, 60}, {719, 539}, {400, 300}}) {
    EXPECT_TRUE(Near(At(*red, x, y), Red)) << x << "," << y;
    EXPECT_TRUE(Near(At(*blue, x, y), Blue)) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{79, 300}, {720, 300}, {400, 59}, {400, 540}}) {
    EXPECT_EQ(At(*red, x, y), 0u) << "outside the area " << x << "," << y;
  }
  EXPECT_EQ(At(*clicked, SongOneX, SongOneY), tf::SongColour(1, tf::Highlighted)) << "the click reached the title";
  EXPECT_TRUE(Near(At(*clicked, 400, 300), Red));

  EXPECT_EQ(At(*title, TitleX + tf::OpenSpotX, TitleY + tf::OpenSpotY), tf::MainColour);
  const RECT one = tf::SongRect(1);
  EXPECT_EQ(At(*title, TitleX + one.left, TitleY + one.top), tf::SongColour(1, tf::Highlighted))
      << "the song the click chose, and not the next one";

  ASSERT_EQ(run.transcript.size(), 1u) << "only the about box after the intro";
  EXPECT_NE(run.transcript[0].find("\"t\":2400,"), std::string::npos) << run.transcript[0];

  using namespace signal_measure;
  const std::vector<double> left = Channel(ReadWavFrames(run.out / "out.wav"), 0);
  EXPECT_NEAR(double(left.size()), 2.0 * 44100, 0.05 * 44100) << "the intro's sound, and nothing after it";
  ASSERT_GT(left.size(), 4410u * 18);
  const std::vector<double> middle(left.begin() + 4410, left.begin() + 4410 * 18);
  EXPECT_NEAR(Frequency(middle, 44100), 1000, 5);
  EXPECT_GT(Rms(middle), 1000);
}

// Clicks inside the video's area are the video's, as on a child window: song 2's entry
// lies under the area while the title's origin is (0, 0), and is neither chosen nor picked.
TEST_F(IntroTest, ClicksInsideTheVideosAreaReachNobody) {
  ASSERT_TRUE(MakeVideo(IntroPath(), VideoRecipe{}));
  const RECT area{80, 60, 720, 540}, two = tf::SongRect(2);
  const int x = two.left + 80, y = two.top + 10;
  ASSERT_TRUE(area.Contains(x, y) && two.Contains(x, y));
  const std::string at = " " + std::to_string(x) + " " + std::to_string(y) + "\n";
  const ProgramRun run = RunProgram("at 400 mousedown" + at + "at 410 mouseup" + at + "at 420 dblclick" + at +
                                    "at 430 mouseup" + at + "at 2300 screenshot title\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.transcript.empty());
  const auto title = run.Shot("title");
  ASSERT_TRUE(title);
  EXPECT_EQ(At(*title, TitleX + tf::OpenSpotX, TitleY + tf::OpenSpotY), tf::MainColour) << "the title screen";
  const RECT zero = tf::SongRect(0);
  EXPECT_EQ(At(*title, TitleX + zero.left, TitleY + zero.top), tf::SongColour(0, tf::Highlighted));
  EXPECT_EQ(At(*title, TitleX + two.left, TitleY + two.top), tf::MainColour) << "song 2 not chosen";
}

TEST_F(IntroTest, AVideoThatDoesNotDecodeLeadsStraightToTheTitle) {
  ASSERT_TRUE(MakeVideo(out_.Path() / "good.avi", VideoRecipe{}));
  const std::vector<uint8_t> good = ReadBytes(out_.Path() / "good.avi");
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 1024)},
      {"garbage", std::vector<uint8_t>(8192, 0x5A)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    WriteBytes(IntroPath(), bytes);
    const ProgramRun run = RunProgram("at 5 screenshot start\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.transcript.empty());
    const auto start = run.Shot("start");
    ASSERT_TRUE(start);
    EXPECT_EQ(At(*start, TitleX + tf::OpenSpotX, TitleY + tf::OpenSpotY), tf::MainColour);
  }
}

// An installed program finds the decoder plugin in lib/dubrel beside its bin folder;
// a program without one anywhere shows no intro, and the title comes straight up.
TEST_F(IntroTest, AnInstalledProgramFindsItsPluginAndOneWithoutItGoesStraightToTheTitle) {
  ASSERT_TRUE(MakeVideo(IntroPath(), VideoRecipe{}));
  const fs::path install = out_.Path() / "install", program = install / "bin" / "dubrel";
  fs::create_directories(program.parent_path());
  fs::copy_file(BuiltProgram(), program);
  const fs::path plugin = fs::canonical(BuiltProgram().parent_path() / "dubrel-video-ffmpeg.so");
  const std::string script = "at 300 screenshot start\n";

  const ProgramRun without = RunProgram(script, program);
  EXPECT_EQ(without.exitCode, 0);
  EXPECT_TRUE(without.transcript.empty());
  const auto title = without.Shot("start");
  ASSERT_TRUE(title);
  EXPECT_EQ(At(*title, TitleX + tf::OpenSpotX, TitleY + tf::OpenSpotY), tf::MainColour) << "the title, at once";

  fs::create_directories(install / "lib" / "dubrel");
  fs::copy_file(plugin, install / "lib" / "dubrel" / plugin.filename());
  const ProgramRun with = RunProgram(script, program);
  EXPECT_EQ(with.exitCode, 0);
  const auto intro = with.Shot("start");
  ASSERT_TRUE(intro);
  EXPECT_TRUE(Near(At(*intro, 400, 300), Red)) << "the intro plays";
}

}  // namespace
