// The real window against the headless program: the same steps on the demo give the
// same pictures, pixel for pixel, on a 640 x 480 screen where the full-screen window
// shows the framebuffer at scale 1. And, headless, the tempo the Tempo dialog took is
// the beat of the song's next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <vector>

#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;
using sdl_test::WaitUntil;

namespace {

const std::string kProgram = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
const std::string kDemo = std::string(DUBREL_BINARY_DIR) + "/demo/out";

// The window pixels the steps click: the menu button of the song screen, and the
// Tempo button of the menu (its rectangle is 330..480 x 264..308).
constexpr const char* kMenuButton = "368 446";
constexpr const char* kTempoButton = "405 286";

// The headless half: the same steps, with the tempo typed, taken with OK, and the
// dialog opened again and taken as it comes.
constexpr const char* kSession =
    "at 500 screenshot title\n"
    "at 1000 keyup VK_RETURN\n"
    "at 1500 screenshot song\n"
    "at 2000 mousedown 368 446\n"
    "at 2010 mouseup 368 446\n"
    "at 2500 screenshot menu\n"
    "dialog TYPE 90\n"
    "dialog OK\n"
    "at 3000 mousedown 405 286\n"
    "at 3010 mouseup 405 286\n"
    "dialog OK\n"
    "at 3500 mousedown 405 286\n"
    "at 3510 mouseup 405 286\n"
    "at 4000 close\n";

// Grabs the screen into argv[2] and compares it with the PNG argv[3] (when given, only
// inside the box argv[4..7]): prints "same" or the box where they differ.
constexpr const char* kGrabAndCompare =
    "import sys\n"
    "from PIL import Image, ImageChops, ImageGrab\n"
    "shot = ImageGrab.grab(xdisplay=sys.argv[1]).convert('RGB')\n"
    "shot.save(sys.argv[2])\n"
    "if len(sys.argv) > 3:\n"
    "    other = Image.open(sys.argv[3]).convert('RGB')\n"
    "    if len(sys.argv) > 4:\n"
    "        box = tuple(int(v) for v in sys.argv[4:8])\n"
    "        shot, other = shot.crop(box), other.crop(box)\n"
    "    if shot.size != other.size:\n"
    "        print('size', shot.size, other.size)\n"
    "    else:\n"
    "        print(ImageChops.difference(shot, other).getbbox() or 'same')\n";

bool RunsToZero(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class SdlVersusHeadlessTest : public ::testing::Test {
 protected:
  SdlVersusHeadlessTest() : dir_(fs::temp_directory_path() / ("dubrel-versus-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "headless");
    std::ofstream(dir_ / "session.script") << kSession;
    std::ofstream(dir_ / "grab.py") << kGrabAndCompare;
  }
  ~SdlVersusHeadlessTest() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!fs::exists(kDemo + "/drivers/spin.imc")) GTEST_SKIP() << "the demo is not built in " << kDemo;
    if (!RunsToZero("command -v xdotool")) GTEST_SKIP() << "xdotool is missing";
    if (!RunsToZero("/usr/bin/python3 -c 'import PIL.ImageGrab'")) GTEST_SKIP() << "python3-pil is missing";
    if (!display_.Start(640, 480)) GTEST_SKIP() << "Xvfb cannot be started here";
  }

  void RunHeadless() {
    const std::string command = "cd " + dir_.string() + " && " + kProgram + " --headless --data " + kDemo +
                                " --script session.script --transcript headless.jsonl --screenshot-dir headless";
    ASSERT_TRUE(RunsToZero(command)) << command;
  }

  // The program on the private display, with SDL's dummy audio driver.
  void StartDesktop() {
    const std::string transcript = (dir_ / "desktop.jsonl").string();
    pid_ = fork();
    if (pid_ != 0) return;
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", display_.Name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::freopen("/dev/null", "w", stderr);
    execl(kProgram.c_str(), kProgram.c_str(), "--data", kDemo.c_str(), "--transcript", transcript.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }

  // The program's window; empty until it shows.
  std::string Window() const { return display_.Window("DUBREL"); }

  // Screenshot `name`.png of the screen, compared with `reference` (inside `box`, when
  // given): "same", or where they differ.
  std::string Grab(const std::string& name, const fs::path& reference = {}, const std::string& box = "") const {
    std::string text = display_.Run("/usr/bin/python3 " + (dir_ / "grab.py").string() + " " + display_.Name() + " " +
                                    (dir_ / (name + ".png")).string() + " " + reference.string() + " " + box);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Takes screenshots until one equals the headless `name`.png, for up to 10 s;
  // returns the last comparison.
  std::string WaitForScreen(const std::string& name) const {
    std::string compared;
    WaitUntil([&] { return (compared = Grab(name, dir_ / "headless" / (name + ".png"))) == "same"; }, 10);
    return compared;
  }

  // Takes screenshots until one differs from the headless `name`.png: something was
  // drawn over it.
  bool WaitForChangeFrom(const std::string& name, const std::string& shot) const {
    return WaitUntil([&] { return Grab(shot, dir_ / "headless" / (name + ".png")) != "same"; }, 10);
  }

  void Xdotool(const std::string& args) const { display_.Run("xdotool " + args); }
  void ClickAt(const std::string& pixel) const { Xdotool("mousemove " + pixel + " click 1"); }

  int ExitCode() {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10)) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  sdl_test::XvfbDisplay display_;
  pid_t pid_ = -1;
};

// The screen is black until the program draws: then the sound-card box, which the
// dummy driver brings up, stands in the middle.
bool ScreenDrawn(const sdl_test::XvfbDisplay& display) { return display.Pixel(320, 200) != "0 0 0\n"; }

TEST_F(SdlVersusHeadlessTest, TitleSongAndMenuScreensEqualTheHeadlessOnesAndTheTempoDialogKeepsItsValue) {
  RunHeadless();
  const std::vector<std::string> headless = sdl_test::FileLines(dir_ / "headless.jsonl");
  ASSERT_EQ(headless.size(), 2u);
  EXPECT_NE(headless[0].find("\"caption\":\"Tempo \",\"text\":\"90\",\"buttons\":\"Dialog\",\"answer\":\"OK\""),
            std::string::npos)
      << headless[0];
  // Opened again and left as it came, the dialog shows the tempo the first one took.
  EXPECT_NE(headless[1].find("\"text\":\"90\",\"buttons\":\"Dialog\",\"answer\":\"OK\""), std::string::npos)
      << headless[1];

  StartDesktop();
  std::string window;
  ASSERT_TRUE(WaitUntil([&] { return !(window = Window()).empty(); }, 10));
  ASSERT_TRUE(WaitUntil([&] { return ScreenDrawn(display_); }, 10));
  Xdotool("windowfocus --sync " + window + " key Return");
  ASSERT_TRUE(WaitUntil([&] { return sdl_test::FileLines(dir_ / "desktop.jsonl").size() == 1; }, 10));
  EXPECT_NE(sdl_test::FileLines(dir_ / "desktop.jsonl")[0].find("\"buttons\":\"YesNo\",\"answer\":\"Yes\""), std::string::npos);

  EXPECT_EQ(WaitForScreen("title"), "same");
  Xdotool("key Return");  // the title loads its selected song
  EXPECT_EQ(WaitForScreen("song"), "same");
  ClickAt(kMenuButton);
  EXPECT_EQ(WaitForScreen("menu"), "same");

  ClickAt(kTempoButton);
  ASSERT_TRUE(WaitForChangeFrom("menu", "tempo-before"));
  Xdotool("type 90");
  Xdotool("key Return");  // OK
  EXPECT_EQ(WaitForScreen("menu"), "same") << "the dialog did not close";

  // Opened again, its presets show the tempo it took: "Normal" (the song's own) is no
  // longer checked. The row of presets has nothing that blinks. A click on the same
  // spot this soon after the first would be a double-click, which the menu ignores.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ClickAt(kTempoButton);
  ASSERT_TRUE(WaitForChangeFrom("menu", "tempo-after"));
  EXPECT_NE(Grab("tempo-after", dir_ / "tempo-before.png", "130 240 510 268"), "same");
  Xdotool("key Escape");
  EXPECT_EQ(WaitForScreen("menu"), "same");

  Xdotool("windowfocus --sync " + window + " key alt+F4");
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(sdl_test::FileLines(dir_ / "desktop.jsonl").size(), 1u) << "a box came up that the headless run did not show";
}

// --- The tempo at the next start, heard -----------------------------------------------

// The left channel of a 16-bit stereo WAV as the headless host writes it.
std::vector<int16_t> LeftChannel(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t data = bytes.find("data");
  std::vector<int16_t> left;
  for (size_t at = data == std::string::npos ? bytes.size() : data + 8; at + 4 <= bytes.size(); at += 4) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + at, sizeof sample);
    left.push_back(sample);
  }
  return left;
}

// The millisecond where the sound first jumps well above the 10 ms before it, the
// song's first sound at 0 aside: its second beat; -1 when there is none.
int SecondBeatMs(const std::vector<int16_t>& left) {
  constexpr size_t kBlock = 441;
  int before = -1;
  for (size_t block = 0; (block + 1) * kBlock <= left.size(); ++block) {
    int peak = 0;
    for (size_t i = block * kBlock; i < (block + 1) * kBlock; ++i) peak = std::max(peak, std::abs(int(left[i])));
    if (before >= 0 && peak > 3 * before + 500) return int(block * 10);
    before = peak;
  }
  return -1;
}

struct TempoCase {
  const char* typed;  // into the Tempo dialog; empty: taken as it opened
  double bpm;
};

void PrintTo(const TempoCase& c, std::ostream* out) { *out << (*c.typed ? c.typed : "untouched") << " bpm"; }
std::string CaseName(const ::testing::TestParamInfo<TempoCase>& tested) {
  return *tested.param.typed ? std::string("Typed") + tested.param.typed : std::string("Untouched");
}

class HeadlessTempoTest : public ::testing::TestWithParam<TempoCase> {};

TEST_P(HeadlessTempoTest, TheTempoTheDialogTookSetsTheBeatWhenTheSongStartsFromTheMenu) {
  if (!fs::exists(kDemo + "/drivers/spin.imc")) GTEST_SKIP() << "the demo is not built in " << kDemo;
  const fs::path dir = fs::temp_directory_path() / ("dubrel-tempo-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "tempo.script") << "at 1000 keyup VK_RETURN\n"
                                         "at 2000 mousedown 368 446\n"  // the menu
                                         "at 2010 mouseup 368 446\n"
                                      << (*GetParam().typed ? std::string("dialog TYPE ") + GetParam().typed + "\n" : "")
                                      << "dialog OK\n"
                                         "at 3000 mousedown 405 286\n"  // Tempo
                                         "at 3010 mouseup 405 286\n"
                                         "at 3500 mousedown 168 446\n"  // Play: the sound starts with the song
                                         "at 3510 mouseup 168 446\n"
                                         "at 5500 close\n";
  const std::string command = "cd " + dir.string() + " && " + kProgram + " --headless --data " + kDemo +
                              " --script tempo.script --audio-out song.wav";
  const bool ran = RunsToZero(command);
  const int beat = SecondBeatMs(LeftChannel(dir / "song.wav"));
  fs::remove_all(dir);
  ASSERT_TRUE(ran) << command;
  EXPECT_NEAR(beat, 60000 / GetParam().bpm, 15);
}

INSTANTIATE_TEST_SUITE_P(TypedAndUntouched, HeadlessTempoTest,
                         ::testing::Values(TempoCase{"", 122}, TempoCase{"90", 90}, TempoCase{"150", 150}),
                         CaseName);

}  // namespace
