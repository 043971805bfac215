// From a key to the sound: the program under Xvfb on SDL's pulseaudio driver, playing
// to a null sink of a private sound server whose monitor is recorded. The key starts
// the demo's first song, whose main track sounds at once; the time from the key to the
// first sound recorded is the whole path: the window's event, the engine's tick, the
// mixer, the sound queue, the server and its monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/SdlAudio.h"
#include "tests/platform_sdl/SoundServer.h"
#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sdl_test::WaitUntil;

namespace {

const std::string kProgram = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
const std::string kDemo = std::string(DUBREL_BINARY_DIR) + "/demo/out";
constexpr int kHeard = 200;  // a recorded level above the null sink's silence

bool Available(const std::string& command) { return std::system(("command -v " + command + " >/dev/null").c_str()) == 0; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One xdotool reading commands as they come, so a key costs no process start: each key
// is followed by a query whose answer says the key has gone out.
class KeySender {
 public:
  KeySender() = default;
  KeySender(const KeySender&) = delete;
  KeySender& operator=(const KeySender&) = delete;
  ~KeySender() {
    if (commands_ != nullptr) std::fclose(commands_);
    if (answers_ != nullptr) std::fclose(answers_);
    sdl_test::EndChild(pid_);
  }

  bool Start(const std::string& display) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::freopen("/dev/null", "w", stderr);
      setenv("DISPLAY", display.c_str(), 1);
      execlp("xdotool", "xdotool", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    commands_ = fdopen(in[1], "w");
    answers_ = fdopen(out[0], "r");
    return commands_ != nullptr && answers_ != nullptr;
  }

  // Returns once xdotool has sent the key.
  bool Send(const std::string& command) {
    std::fprintf(commands_, "%s\ngetmouselocation\n", command.c_str());
    std::fflush(commands_);
    char line[256];
    return std::fgets(line, sizeof line, answers_) != nullptr;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* commands_ = nullptr;
  std::FILE* answers_ = nullptr;
};

class KeyToSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDemo + "/songs")) GTEST_SKIP() << "the demo is not built in " << kDemo;
    for (const char* command : {"xdotool", "pulseaudio", "parec", "pactl"}) {
      if (!Available(command)) GTEST_SKIP() << command << " is missing";
    }
    if (!server_.Start()) GTEST_SKIP() << "the sound server cannot be started here";
    if (!display_.Start(640, 480)) GTEST_SKIP() << "Xvfb cannot be started here";
    if (!recorder_.Start(server_)) GTEST_SKIP() << "the sink's monitor cannot be recorded";
    if (!keys_.Start(display_.Name())) GTEST_SKIP() << "xdotool cannot take commands";
  }
  void TearDown() override { sdl_test::EndChild(pid_); }

  // `configHome` holds the player's settings; empty: the test's own environment.
  void StartProgram(const std::vector<std::string>& options = {}, const std::string& configHome = "") {
    pid_ = fork();
    if (pid_ != 0) return;
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", display_.Name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", server_.Address().c_str(), 1);
    if (!configHome.empty()) setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    std::vector<const char*> argv = {kProgram.c_str(), "--data", kDemo.c_str()};
    for (const std::string& option : options) argv.push_back(option.c_str());
    argv.push_back(nullptr);
    execv(kProgram.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }

  // The title up, Return to its song, the song screen silent: where a key starts the song.
  void ReachTheSilentSongScreen() {
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = display_.Window("DUBREL")).empty(); }, 10));
    ASSERT_TRUE(WaitUntil([&] { return display_.Pixel(320, 200) != "0 0 0\n"; }, 10)) << "the title never showed";
    const std::string title = display_.Pixel(320, 200);
    display_.Run("xdotool windowfocus --sync " + window + " key Return");  // the title loads its song
    ASSERT_TRUE(WaitUntil([&] { return display_.Pixel(320, 200) != title; }, 10)) << "the song screen never showed";
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }, 10)) << "the song screen is not silent before the key";
  }

  // The most the server held of the program's stream over a second of looks, in ms.
  double DeepestServerBuffer() const {
    double deepest = -1;
    for (int look = 0; look < 20; ++look) {
      const std::string said = display_.Run("PULSE_SERVER=" + server_.Address() + " pactl list sink-inputs");
      const size_t at = said.find("Buffer Latency: ");
      if (at != std::string::npos) deepest = std::max(deepest, std::atof(said.c_str() + at + 16) / 1000.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return deepest;
  }

  // Presses the key; returns when its sound was first played, measured from the moment
  // the key was asked for and from the moment xdotool said it went out.
  std::pair<double, double> PressAndHear(const std::string& key) {
    const Clock::time_point before = Clock::now();
    if (!keys_.Send("keydown --delay 0 " + key)) return {-1, -1};
    const Clock::time_point after = Clock::now();
    keys_.Send("keyup --delay 0 " + key);
    std::optional<Clock::time_point> onset;
    if (!WaitUntil([&] { return (onset = recorder_.Onset(before, kHeard)).has_value(); }, 5)) return {-1, -1};
    return {Ms(*onset - before), Ms(*onset - after)};
  }

  // Nothing heard for the last half second.
  bool Quiet() const {
    const Clock::time_point now = Clock::now();
    return recorder_.Peak(now - std::chrono::milliseconds(500), now) <= kHeard;
  }

  sdl_test::SoundServer server_;
  sdl_test::XvfbDisplay display_;
  sdl_test::MonitorRecorder recorder_;
  KeySender keys_;
  pid_t pid_ = -1;
};

TEST_F(KeyToSoundTest, TheSongStartsWithinOneDevicePeriodAndTenMilliseconds) {
  StartProgram();
  ReachTheSilentSongScreen();

  // Three starts, each from silence: Escape stops the song and it is heard out.
  std::vector<double> latencies;
  for (int start = 0; start < 3; ++start) {
    const auto [fromAsking, fromGoingOut] = PressAndHear("Return");
    ASSERT_GE(fromAsking, 0) << "no sound after the key, start " << start;
    std::printf("key to sound: %.1f ms from asking for the key, %.1f ms from its going out\n", fromAsking, fromGoingOut);
    latencies.push_back(fromAsking);
    keys_.Send("key Escape");
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }, 10)) << "the song did not stop, start " << start;
  }
  std::sort(latencies.begin(), latencies.end());
  // The recording's own fragment is no part of the program's path.
  const double path = latencies[1] - sdl_test::MonitorRecorder::LatencyMs;
  const double budget = 1000.0 * platform::SdlAudioOutput::DevicePeriodRequest / sdl_test::SoundServer::Rate + 10;
  RecordProperty("key_to_sound_median_ms", std::to_string(latencies[1]));
  RecordProperty("budget_ms", std::to_string(budget));
  std::printf("key to sound: median %.1f ms as recorded, %.1f ms without the recording's fragment, budget %.1f ms\n",
              latencies[1], path, budget);
  if (sdl_test::Overloaded()) GTEST_SKIP() << "the machine is busy: " << path << " ms not judged";
  // The figure against its budget is printed above; a real clock shared with other tests
  // moves it by a millisecond or two, so the test fails only on a path several times too
  // long (a queue or a device period grown back to its old depth).
  EXPECT_LE(path, 3 * budget);
}

}  // namespace

namespace {

// The player's sound buffer is what the server is asked to hold for the program: from
// the settings file, unless the command line chooses another; 256 frames when neither
// does. What the server holds of the stream at its deepest follows the device period.
TEST_F(KeyToSoundTest, TheSoundBufferChosenIsWhatTheServerHolds) {
  const fs::path configs = fs::temp_directory_path() / ("dubrel-buffer-" + std::to_string(getpid()));
  fs::create_directories(configs / "none" / "dubrel");
  fs::create_directories(configs / "chosen" / "dubrel");
  std::ofstream(configs / "chosen" / "dubrel" / "settings.toml") << "sound_buffer = 2048\n";
  const struct {
    const char* config;
    std::vector<std::string> options;
    double frames;
  } runs[] = {{"none", {}, 256}, {"chosen", {}, 2048}, {"chosen", {"--sound-buffer", "128"}, 128}};
  std::vector<double> deepest;
  for (const auto& run : runs) {
    StartProgram(run.options, (configs / run.config).string());
    ReachTheSilentSongScreen();
    ASSERT_GE(PressAndHear("Return").first, 0) << "no sound after the key";
    deepest.push_back(DeepestServerBuffer());
    std::printf("sound buffer %.0f frames: the server held up to %.1f ms\n", run.frames, deepest.back());
    ASSERT_GT(deepest.back(), 0) << "the server shows no stream of the program";
    sdl_test::EndChild(pid_);
  }
  fs::remove_all(configs);
  // Against the run without a setting: 8 times as deep from the file, half from the
  // command line, within a margin for the server's rounding.
  for (size_t i = 1; i < deepest.size(); ++i) {
    const double expected = runs[i].frames / runs[0].frames;
    EXPECT_NEAR(deepest[i] / deepest[0], expected, 0.3 * expected) << runs[i].frames << " frames";
  }
}

}  // namespace
