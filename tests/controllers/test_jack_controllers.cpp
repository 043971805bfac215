// The program against a real MIDI server: a JACK server of the test's own, a peer that
// plays a controller or listens as outside gear, and the program reached through
// --midi-in, --midi-map and --midi-clock-out. Skipped where no JACK server can start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <thread>
#include <fstream>
#include <sstream>

#include "platform/controllers/Controllers.h"
#include "tests/controllers/ControllerSession.h"
#include "tests/controllers/JackPeer.h"
#include "tests/platform_sdl/XvfbDisplay.h"
#include "tests/title/PngReader.h"

using namespace controllertest;
namespace fs = std::filesystem;

namespace {

// The program run as its own process on a fixture data folder.
class ControllerProgram : public testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(data_.Path() / name) << text;
    return data_.Path() / name;
  }

  // The program, headless, on the data folder; `options` follow the usual ones.
  std::vector<std::string> Program(const std::string& script, std::vector<std::string> options, const std::string& shots = "shots") {
    std::vector<std::string> argv = {DUBREL_PATH, "--headless", "--data", data_.Path().string(), "--script",
                                     Write(shots + ".script", script).string(), "--screenshot-dir",
                                     (data_.Path() / shots).string(), "--audio-out", (data_.Path() / "audio.wav").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  // The same session from keys, without the server: the pictures the controller's must match.
  void RunFromKeys(const std::string& script) {
    Child program(Program(script, {"--midi-in", "none"}, "keys"), {}, data_.Path() / "keys.out");
    ASSERT_EQ(program.Wait(60), 0) << Read("keys.out");
  }

  std::optional<PngPixels> Shot(const std::string& folder, const std::string& name) {
    return ReadPng((data_.Path() / folder / (name + ".png")).string());
  }

  std::string Read(const std::string& name) {
    std::ifstream in(data_.Path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  apptest::DataFolder data_{1};
};

class JackTest : public ControllerProgram {
 protected:
  void SetUp() override {
    if (!jack_.Trouble().empty()) GTEST_SKIP() << jack_.Trouble();
  }

  JackServer jack_;
};

uint32_t PixelAt(const PngPixels& png, const platform::Rect& r) {
  return png.pixels[static_cast<size_t>((r.top + r.bottom) / 2) * static_cast<size_t>(png.width) + static_cast<size_t>((r.left + r.right) / 2)];
}

// Pad i is held from 1500 + 400 i ms for 300 ms; the program pictures it halfway.
TEST_F(JackTest, Notes36To51ThroughMidiInPlayTheSixteenPadsInOrder) {
  const char* keys[16] = {"I", "O", "L", "VK_OEM_PERIOD", "VK_OEM_COMMA", "M", "J", "U",
                          "E", "R", "F", "V", "C", "X", "S", "W"};
  std::string schedule, shots, presses;
  // The peer's times count from the program's connecting to it, which comes some way
  // into the program's own time, the more so on a busy machine: each shot is taken 250 ms
  // into a note held for 380.
  for (int pad = 0; pad < 16; ++pad) {
    const int down = 1100 + 420 * pad;
    const int shot = down + 250;
    const int up = down + 380;
    char lines[64];
    std::snprintf(lines, sizeof lines, "%d 99 %02X 64\n%d 89 %02X 00\n", down, 36 + pad, up, 36 + pad);
    schedule += lines;
    shots += "at " + std::to_string(shot) + " screenshot pad" + std::to_string(pad) + "\n";
    presses += "at " + std::to_string(down) + " keydown " + keys[pad] + "\nat " + std::to_string(shot) +
               " screenshot pad" + std::to_string(pad) + "\nat " + std::to_string(up) + " keyup " + keys[pad] + "\n";
  }
  const std::string start = "at 500 keyup VK_RETURN\nat 600 keydown VK_RETURN\nat 1000 screenshot before\n";
  const std::string end = "at 8500 keyup VK_ESCAPE\n";
  RunFromKeys(start + presses + end);
  Child peer(PeerCommand("pads", Write("schedule", schedule), 9), {jack_.Environment()}, data_.Path() / "peer.out");
  Child program(Program(start + shots + end, {"--midi-in", "pads"}), {jack_.Environment()}, data_.Path() / "program.out");
  ASSERT_EQ(program.Wait(60), 0) << Read("program.out");
  EXPECT_EQ(peer.Wait(30), 0) << Read("peer.out");
  const auto before = Shot("keys", "before");
  ASSERT_TRUE(before.has_value());
  for (int pad = 0; pad < 16; ++pad) {
    const auto fromKeys = Shot("keys", "pad" + std::to_string(pad));
    const auto fromNotes = Shot("shots", "pad" + std::to_string(pad));
    ASSERT_TRUE(fromKeys.has_value() && fromNotes.has_value()) << pad;
    const platform::Rect held = songfixture::PadRect(pad);
    EXPECT_NE(PixelAt(*fromKeys, held), PixelAt(*before, held)) << "key " << keys[pad] << " shows no pad";
    for (int other = 0; other < 16; ++other) {
      const platform::Rect r = songfixture::PadRect(other);
      EXPECT_EQ(PixelAt(*fromNotes, r), PixelAt(*fromKeys, r)) << "note " << 36 + pad << ", pad " << other;
    }
  }
}

TEST_F(JackTest, AControlChangeHoldsBreakWhileAt64OrMore) {
  const std::string schedule = "1500 B0 43 7F\n2500 B0 43 40\n3500 B0 43 3F\n";  // the soft pedal, 67
  const std::string start = "at 500 keyup VK_RETURN\nat 600 keydown VK_RETURN\n";
  const std::string shots = "at 2000 screenshot held\nat 3000 screenshot still\nat 4500 screenshot after\n";
  RunFromKeys(start +
              "at 1500 keydown VK_CONTROL\nat 2000 screenshot held\nat 3000 screenshot still\n"
              "at 3500 keyup VK_CONTROL\nat 4500 screenshot after\nat 5000 keyup VK_ESCAPE\n");
  Child peer(PeerCommand("pedal", Write("schedule", schedule), 6), {jack_.Environment()}, data_.Path() / "peer.out");
  Child program(Program(start + shots + "at 5000 keyup VK_ESCAPE\n", {"--midi-in", "pedal"}), {jack_.Environment()},
                data_.Path() / "program.out");
  ASSERT_EQ(program.Wait(60), 0) << Read("program.out");
  // Where the song fixture shows Break: white while on, dark grey once it went off.
  const platform::Rect breakLight{320, 40, 352, 72};
  for (auto [shot, colour] : {std::pair{"held", platform::Rgb(250, 250, 250)}, {"still", platform::Rgb(250, 250, 250)},
                              {"after", platform::Rgb(40, 40, 40)}}) {
    const auto fromKeys = Shot("keys", shot), fromPedal = Shot("shots", shot);
    ASSERT_TRUE(fromKeys.has_value() && fromPedal.has_value()) << shot;
    EXPECT_EQ(PixelAt(*fromKeys, breakLight), colour) << shot;
    EXPECT_EQ(PixelAt(*fromPedal, breakLight), colour) << shot;
  }
}

// The program starts watching for "late"; the controller appears two seconds later and
// its Enter note starts the song, which then plays into the sound file.
TEST_F(JackTest, AControllerThatAppearsAfterStartIsPlayed) {
  const std::string script = "at 300 keyup VK_RETURN\nat 7000 keyup VK_ESCAPE\n";
  Child program(Program(script, {"--midi-in", "late"}), {jack_.Environment()}, data_.Path() / "program.out");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Child peer(PeerCommand("late", Write("schedule", "300 90 3A 64\n350 80 3A 00\n"), 3), {jack_.Environment()},
             data_.Path() / "peer.out");
  ASSERT_EQ(program.Wait(60), 0) << Read("program.out");
  EXPECT_EQ(peer.Wait(30), 0) << Read("peer.out");
  std::ifstream wav(data_.Path() / "audio.wav", std::ios::binary);
  ASSERT_TRUE(wav) << "the song never started";
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 44u + 44100u * 4);  // more than a second of the song
  EXPECT_TRUE(std::any_of(bytes.begin() + 44, bytes.end(), [](char b) { return b != 0; }));
}

// The MIDI server ended while the clock goes out and a controller is open, then started
// again: the controllers' turns go on without waiting for it, a controller on the new
// server is played, and closing the ports afterwards returns.
TEST_F(JackTest, TheControllersGoOnWhileTheServerIsGoneAndPlayItsControllersWhenItIsBack) {
  setenv("JACK_DEFAULT_SERVER", jack_.Environment().substr(jack_.Environment().find('=') + 1).c_str(), 1);
  controllers::ControllerOptions options;
  options.system = controllers::MidiSystem::Jack;
  options.openInputs = true;
  options.inputFilter = "pads";
  options.clockOut = "dubrel-test-clock";
  auto pads = std::make_unique<controllers::Controllers>(options);
  std::vector<platform::Message> keys;
  const auto post = [&](const platform::Message& m) { keys.push_back(m); };
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&] {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  pads->SongClockChanged({true, now(), 245, 480});
  // Turns for `ms`; the longest one, and how many took 10 ms or more.
  uint32_t slowTurns = 0;
  const auto turns = [&](uint32_t ms) {
    uint32_t longest = 0;
    slowTurns = 0;
    for (const uint32_t end = now() + ms; now() < end;) {
      const uint32_t begun = now();
      pads->Service(begun, post);
      longest = std::max(longest, now() - begun);
      if (now() - begun >= 10) ++slowTurns;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
  };
  turns(300);

  jack_.Stop();
  const uint32_t longestGone = turns(1500);
  std::printf("longest turn while the server was gone: %u ms, %u turns of 10 ms or more\n", longestGone, slowTurns);
  std::fflush(stdout);
  EXPECT_LT(longestGone, 1000u) << "a turn waited for the server";

  ASSERT_TRUE(jack_.Restart()) << "the server does not come back";
  Child peer(PeerCommand("pads", Write("schedule", "100 90 24 64\n150 80 24 00\n"), 3), {jack_.Environment()},
             data_.Path() / "peer.out");
  ASSERT_TRUE(PeerReady(data_.Path() / "peer.out", 10)) << Read("peer.out");
  turns(4000);
  EXPECT_EQ(peer.Wait(30), 0) << "the controller was not opened again: " << Read("peer.out");
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const platform::Message& m) { return m.message == platform::WM_KEYDOWN; }))
      << "the controller's note pressed no key";
  Child ports({"jack_lsp"}, {jack_.Environment()}, data_.Path() / "ports");
  EXPECT_EQ(ports.Wait(10), 0);
  EXPECT_NE(Read("ports").find("dubrel-test-clock"), std::string::npos) << "no clock port on the new server: " << Read("ports");

  const auto closing = std::chrono::steady_clock::now();
  pads.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3)) << "closing waited for the server";
  unsetenv("JACK_DEFAULT_SERVER");
}

// The MIDI server ended and not back when the program ends: the ports are let go
// without a crash and without waiting.
TEST_F(JackTest, TheControllersCloseAfterTheServerEnded) {
  setenv("JACK_DEFAULT_SERVER", jack_.Environment().substr(jack_.Environment().find('=') + 1).c_str(), 1);
  Child peer(PeerCommand("pads", Write("schedule", ""), 2), {jack_.Environment()}, data_.Path() / "peer.out");
  ASSERT_TRUE(PeerReady(data_.Path() / "peer.out", 10)) << Read("peer.out");
  controllers::ControllerOptions options;
  options.system = controllers::MidiSystem::Jack;
  options.openInputs = true;
  options.clockOut = "dubrel-test-clock";
  for (const uint32_t lookAfterMs : {0u, 600u}) {  // before and after the next look for sources
    if (lookAfterMs > 0) {
      ASSERT_TRUE(jack_.Restart()) << "the server does not come back";
    }
    auto pads = std::make_unique<controllers::Controllers>(options);
    pads->SongClockChanged({true, 0, 245, 480});
    jack_.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pads->Service(lookAfterMs, [](const platform::Message&) {});
    const auto closing = std::chrono::steady_clock::now();
    pads.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3)) << "closing waited for the server";
  }
  unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(ControllerProgram, ABadMidiMapIsRefusedAtStartWithItsFileLineAndKey) {
  const fs::path map = Write("pads.toml", "velocity-threshold = 1\n\n[[note]]\nnote = 36\nkey = \"VK_NOWHERE\"\n");
  Child program(Program("at 100 keyup VK_RETURN\n", {"--midi-in", "pads", "--midi-map", map.string()}), {},
                data_.Path() / "program.out");
  EXPECT_EQ(program.Wait(30), 2);
  EXPECT_NE(Read("program.out").find(map.string() + ":5: note.key:"), std::string::npos) << Read("program.out");
}

// Once read whole: a FIFO held the start for ever, a device took the memory.
TEST_F(ControllerProgram, AMidiMapThatIsAFifoOrADeviceEndsTheStartAtOnce) {
  const fs::path fifo = data_.Path() / "pads.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = data_.Path() / "zero.toml";
  fs::create_symlink("/dev/zero", device);
  for (const auto& [map, says] : {std::pair{fifo, ": is a FIFO, not a file"}, std::pair{device, ": is a device, not a file"}}) {
    Child program(Program("at 100 keyup VK_RETURN\n", {"--midi-in", "none", "--midi-map", map.string()}), {},
                  data_.Path() / "program.out");
    EXPECT_EQ(program.Wait(30), 2) << Read("program.out");
    EXPECT_NE(Read("program.out").find("dubrel: bad MIDI map: " + map.string() + says), std::string::npos)
        << Read("program.out");
  }
}

// The desktop host takes the controller's keys too: on its title screen two Esc key-ups
// (the controller's Esc note, sent every second) end the program, which would otherwise
// wait for the user.
TEST_F(JackTest, TheDesktopWindowIsPlayedFromTheControllerToo) {
  bool started = false;
  const sdl_test::XvfbDisplay& display = sdl_test::SharedDisplay(started);
  if (!started) GTEST_SKIP() << "Xvfb cannot be started here";
  std::string schedule;
  for (int s = 2; s < 30; ++s) schedule += std::to_string(1000 * s) + " 90 3B 64\n" + std::to_string(1000 * s + 50) + " 80 3B 00\n";
  Child peer(PeerCommand("desk", Write("schedule", schedule), 32), {jack_.Environment()}, data_.Path() / "peer.out");
  const fs::path transcript = data_.Path() / "boxes.jsonl";
  Child program({DUBREL_PATH, "--data", data_.Path().string(), "--midi-in", "desk", "--transcript", transcript.string()},
                {jack_.Environment(), "DISPLAY=" + display.Name(), "SDL_AUDIODRIVER=dummy"}, data_.Path() / "program.out");
  // SDL's dummy sound driver makes the program ask first whether to go on without a
  // sound card; the desktop's own box, shown before the window, takes Return.
  std::string box;
  ASSERT_TRUE(sdl_test::WaitUntil(
      [&] {
        if (!sdl_test::FileLines(transcript).empty()) return true;
        // The box's title is where xdotool's name search does not look: each is read.
        std::istringstream ids(box.empty() ? display.Run("xdotool search --onlyvisible --class ''") : box);
        for (std::string id; box.empty() && ids >> id;) {
          if (display.Run("xdotool getwindowname " + id) == "DUBREL\n") box = id;
        }
        if (!box.empty()) display.Run("xdotool windowfocus " + box + " key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
      },
      30));
  EXPECT_EQ(program.Wait(30), 0) << "the controller's Esc did not reach the window: " << Read("program.out");
  EXPECT_EQ(sdl_test::FileLines(transcript).size(), 1u);
}

// Outside gear listening for two minutes of the song: its pulses, Start and Stop as they
// arrived by the server's clock.
struct ClockCase {
  const char* name;
  float bpm;
};

class JackClock : public JackTest, public testing::WithParamInterface<ClockCase> {};

TEST_P(JackClock, TwoMinutesOfPulsesKeepToTheSongsBeats) {
  constexpr uint32_t kStart = 600, kLength = 120000;
  const std::string script = "at 500 keyup VK_RETURN\nat " + std::to_string(kStart) + " keydown VK_RETURN\nat " +
                             std::to_string(kStart + kLength) + " keyup VK_ESCAPE\n";
  songfixture::SongRecipe recipe;
  recipe.tempo = GetParam().bpm;
  recipe.mainBars = 70;
  data_.WriteSong(0, songfixture::SongFileBytes(recipe));
  Child gear(PeerCommand("gear", Write("schedule", ""), (kStart + kLength) / 1000.0 + 6), {jack_.Environment()},
             data_.Path() / "gear.out");
  // The program connects its clock to the gear's input once, at its start.
  ASSERT_TRUE(PeerReady(data_.Path() / "gear.out", 30)) << Read("gear.out");
  Child program(Program(script, {"--midi-in", "none", "--midi-clock-out", "gear:in"}), {jack_.Environment()},
                data_.Path() / "program.out");
  ASSERT_EQ(program.Wait(kLength / 1000.0 + 60), 0) << Read("program.out");
  ASSERT_EQ(gear.Wait(60), 0) << Read("gear.out");

  std::vector<std::pair<double, std::string>> got;
  std::string xruns;  // the cycles the server missed, as the peer counted them
  std::istringstream lines(Read("gear.out"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("xruns:", 0) == 0) {
      xruns = line;
      continue;
    }
    // The peer's lines are "MS HEX..."; the JACK library may add words of its own.
    std::istringstream words(line);
    double ms = 0;
    std::string bytes;
    if (words >> ms && std::getline(words >> std::ws, bytes)) got.emplace_back(ms, bytes);
  }
  ASSERT_GE(got.size(), 3u) << Read("gear.out") << Read("program.out");
  EXPECT_EQ(got[0].second, "F2 00 00");  // Song Position 0 before Start
  EXPECT_EQ(got[1].second, "FA");
  EXPECT_EQ(got.back().second, "FC");
  // The song's rate: ticks a millisecond in 8.8 at 480 to the quarter note.
  const double rate = std::floor(480.0 * GetParam().bpm / 60000.0 * 256.0) / 256.0;
  const double pulseMs = 20.0 / rate;  // 480 / 24 ticks a pulse
  const double start = got[1].first;
  std::vector<double> late;  // how far each pulse came after its place on the song's clock
  for (size_t i = 2; i + 1 < got.size(); ++i) {
    ASSERT_EQ(got[i].second, "F8") << i;
    late.push_back(got[i].first - start - static_cast<double>(late.size()) * pulseMs);
  }
  // The pulses of the time from Start to Stop as they arrived: on a busy machine the
  // program may take the start key some pulses late (the span is checked below). Start and
  // Stop each come up to a cycle late, which may add or take one pulse more.
  const double span = got.back().first - start;
  const double expected = std::floor(span / pulseMs) + 1;
  // A cycle the server missed on a busy machine drops the messages it carried.
  if (std::abs(static_cast<double>(late.size()) - expected) > 2.0 && !xruns.empty()) {
    GTEST_SKIP() << late.size() << " of " << expected << " pulses arrived: the JACK server missed cycles (" << xruns << ")";
  }
  EXPECT_NEAR(static_cast<double>(late.size()), expected, 2.0) << "from Start to Stop " << span << " ms";
  ASSERT_GT(late.size(), 480u);
  // The server passes messages on once a cycle, so each pulse is late by up to a cycle
  // (21 ms); the drift is what the lateness of the last ten beats adds to the first ten's.
  const auto mean = [](auto from, auto to) { return std::accumulate(from, to, 0.0) / static_cast<double>(to - from); };
  const double drift = mean(late.end() - 240, late.end()) - mean(late.begin(), late.begin() + 240);
  EXPECT_LE(std::abs(drift), pulseMs) << "drifted by more than one pulse";
  // Nor does the clock stall on the way: however busy the machine, no pulse strays far.
  for (size_t k = 0; k < late.size(); ++k) ASSERT_LT(std::abs(late[k]), 10 * pulseMs) << "pulse " << k;
  EXPECT_NEAR(span, kLength, 50.0) << "Stop came late or early";
}

INSTANTIATE_TEST_SUITE_P(Tempos, JackClock, testing::Values(ClockCase{"At120Bpm", 120.0f}, ClockCase{"At97_5Bpm", 97.5f}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
