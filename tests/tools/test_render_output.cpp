// dubrel-tool render into studio files: the demo's night-bus song played with its demo
// mix into stems, a notes file and every output format, each read back by libsndfile,
// the peer MIDI library (mido) and midicsv; and a small song whose parts are known,
// whose notes file must hold exactly the notes its parts and mix make.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tests/tools/test_build_fixture.h"

namespace {

namespace fs = std::filesystem;
using buildtest::Tool;
using buildtest::ToolRun;
using nlohmann::json;

// Renders songs with dubrel-tool and checks the written files with readers other than the tool.
// The DemoRender suites render the demo song in SetUpTestSuite and share the folder, the mix and
// the stems through static members, so their tests must leave these as they are. KnownSong builds
// its small song afresh for each test, which lets those tests write, fail and fill their folder
// freely. ReadSound brings every format to one scale of 16-bit steps, and MidoNotes turns a notes
// file into JSON, so that the tests compare plain numbers.
constexpr const char* SystemPython = "/usr/bin/python3";

struct Sound {
  int rate = 0;
  int channels = 0;
  std::vector<double> samples;  // interleaved, in 16-bit steps
  // A file that could not be opened leaves channels at 0, and then has no frames instead of a
  // division by zero.
  size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Gives an empty Sound when the file cannot be opened, so callers must check the rate, the
// channels or the length before they trust a comparison of samples.
Sound ReadSound(const fs::path& path) {
  Sound sound;
  // libsndfile wants the format field zero when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(size_t(info.frames) * size_t(info.channels));
  sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  const sf_count_t got = sf_readf_double(file, sound.samples.data(), info.frames);
  // The vector was sized by the frame count in the header. A file that holds fewer frames is cut
  // to what was really read, so no made-up zeros are compared.
  sound.samples.resize(size_t(got) * size_t(info.channels));
  // libsndfile gives doubles with full scale at 1.0. Times 32768 a 16-bit sample is its own whole
  // number again, and a 24-bit one falls on multiples of 1/256.
  for (double& v : sound.samples) v *= 32768.0;
  sf_close(file);
  return sound;
}

// Runs the command in a shell and gathers its stdout. The exit status is dropped, so a program
// that is missing or fails shows up as empty or short text, which the caller has to notice. In a
// chain joined by && the redirection covers the last command only.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 65536> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
  // Waits for the command to end, so what it wrote to files is there when this returns.
  pclose(pipe);
  return out;
}

// Each track comes with its name and its notes as [tick, on, channel, key, velocity]. When the
// script prints no JSON the parse throws nothing and gives a discarded value, hence the is_object
// check in the callers.
json MidoNotes(const fs::path& file) {
  const std::string script = std::string(DUBREL_SOURCE_DIR) + "/tests/tools/mido_notes.py";
  return json::parse(Output(std::string(SystemPython) + " " + script + " '" + file.string() + "'"), nullptr, false);
}

// A folder of its own for the renders of one suite.
fs::path SuiteFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("dubrel-render-" + name + "-" + std::to_string(::getpid()));
  // Clears what an earlier suite of the same name, or an aborted run with the same process id,
  // left behind, since some tests count or list the files.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// --- The demo song with its demo mix ------------------------------------------------

class DemoRender : public ::testing::Test {
 protected:
  // Done once for a suite, as seven renders of a whole song are too much to repeat for each test.
  // A derived fixture inherits this, so DemoFormats renders all of them again into the same static
  // members.
  static void SetUpTestSuite() {
    folder_ = SuiteFolder("demo");
    const std::string song = "'" + std::string(DUBREL_DEMO_OUT) + "/songs/nightbus.sng' --demo-mix ";
    // These leave nine entries in the folder: six mixes, the notes file and two folders of stems.
    // A render added here changes the number that StemsOnlyWritesTheSameStemsAndNoMix expects.
    for (const std::string args : {"-o mix.wav --stems stems --notes notes.mid", "-o mix.flac", "-o mix.ogg",
                                   "-o mix24.wav --bits 24", "-o mixfloat.wav --float", "-o mix48k.wav --rate 48000",
                                   "-o stems-only.wav --stems stems-only --stems-only"}) {
      const ToolRun run = Tool(folder_, "render " + song + args);
      ASSERT_EQ(run.exitCode, 0) << args << ": " << run.out;
    }
    mix_ = ReadSound(folder_ / "mix.wav");
    // The key is the file name without its extension, "pad 01 bass" for "pad 01 bass.wav". It must
    // equal the track name in the notes file, by which a later test looks the stem up.
    for (const auto& entry : fs::directory_iterator(folder_ / "stems")) stems_[entry.path().stem().string()] = ReadSound(entry.path());
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // Static because GoogleTest makes a new fixture object for each test, while the renders have to
  // outlive them all.
  static fs::path folder_;
  static Sound mix_;
  static std::map<std::string, Sound> stems_;
};

fs::path DemoRender::folder_;
Sound DemoRender::mix_;
std::map<std::string, Sound> DemoRender::stems_;

TEST_F(DemoRender, TheStemsAddUpToTheMixWithinAStepWhereTheBusDidNotClip) {
  ASSERT_EQ(mix_.rate, 44100);
  // More than 30 seconds, so that an empty or broken-off render cannot pass the comparisons below.
  ASSERT_GT(mix_.Frames(), 44100u * 30);
  ASSERT_GE(stems_.size(), 5u);
  std::vector<double> sum(mix_.samples.size(), 0.0);
  for (const auto& [name, stem] : stems_) {
    ASSERT_EQ(stem.channels, 2) << name;
    ASSERT_EQ(stem.Frames(), mix_.Frames()) << name << ": every stem runs the whole performance";
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += stem.samples[i];
  }
  size_t clipped = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    // The mix cannot follow a sum that leaves the 16-bit range and must sit at the end of it: a
    // sum of 33000 is expected as 32767, one of -33000 as -32768.
    if (std::abs(sum[i]) >= 32767.0) {
      ++clipped;
      EXPECT_EQ(mix_.samples[i], sum[i] > 0 ? 32767.0 : -32768.0) << i;
      continue;
    }
    // ASSERT, to stop at the first difference: a stem shifted by one frame would otherwise report
    // a great many of some 2.6 million samples or more.
    ASSERT_LE(std::abs(sum[i] - mix_.samples[i]), 1.0) << "sample " << i;
  }
  // With more than one sample in a thousand at the limit, the test would say little about how the
  // stems add up.
  EXPECT_LT(clipped, sum.size() / 1000);
}

// Each stem is silent until its source's first note and sounds within a block of it.
TEST_F(DemoRender, EachStemSoundsOnlyFromItsSourcesFirstNote) {
  const json notes = MidoNotes(folder_ / "notes.mid");
  ASSERT_TRUE(notes.is_object());
  // The first tempo serves for the whole song, which is right as long as the notes file holds just
  // one, as TheNotesFileReadsBackAlikeInTheMidiLibraryAndMidicsv checks.
  const double microsPerQuarter = notes["tempos"].at(0).get<double>();
  const double ppq = notes["ppq"].get<double>();
  std::set<std::string> named;
  for (const json& track : notes["tracks"]) {
    // A track without notes has no stem to look for.
    if (track["notes"].empty()) continue;
    const std::string name = track["name"];
    named.insert(name);
    // Must come before the lookup by [], which would add an empty stem under an unknown name and
    // spoil the map for the tests after it.
    ASSERT_TRUE(stems_.count(name)) << name;
    const Sound& stem = stems_[name];
    const double firstTick = track["notes"][0][0].get<double>();
    // Ticks to microseconds to frames. With 602353 microseconds and 480 ticks a quarter, tick 480
    // falls at 0.602 s, frame 26563.
    const auto firstFrame = static_cast<size_t>(firstTick * microsPerQuarter / ppq / 1e6 * 44100.0);
    // Counts the leading frames in which both channels are exactly zero. A stem that is silent
    // throughout runs to its full length and fails the upper bound below.
    size_t sounding = 0;
    while (sounding < stem.Frames() && stem.samples[2 * sounding] == 0 && stem.samples[2 * sounding + 1] == 0) ++sounding;
    // The 256 is added on this side because the numbers are unsigned and a difference could wrap
    // round.
    EXPECT_GE(sounding + 256, firstFrame) << name << ": sound before its first note";
    // Up to 556 frames late, somewhat under 13 ms.
    EXPECT_LE(sounding, firstFrame + 2 * 256 + 44) << name << ": no sound at its first note";
  }
  std::set<std::string> stemNames;
  for (const auto& [name, stem] : stems_) stemNames.insert(name);
  // Equal sets catch both faults, a track with notes but no stem and a stem whose track has no
  // notes.
  EXPECT_EQ(named, stemNames) << "a stem for every source that played, and only for those";
  EXPECT_TRUE(named.count("main") && named.count("break") && named.count("pad 01 bass"));
}

TEST_F(DemoRender, StemsOnlyWritesTheSameStemsAndNoMix) {
  for (const auto& [name, stem] : stems_) {
    // Compared byte by byte, header included. cmp also fails when one of the files is missing.
    const std::string cmp = "cmp -s '" + (folder_ / "stems-only" / (name + ".wav")).string() + "' '" +
                            (folder_ / "stems" / (name + ".wav")).string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0) << name;
  }
  // The iterator does not go into subfolders, so each folder of stems counts as one. A
  // stems-only.wav written in spite of --stems-only would make it ten.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 9) << "no file beside the asked ones";
}

struct FormatCase {
  const char* name;
  const char* file;
  int rate;
  double tolerance;  // largest difference from the 16-bit mix, in 16-bit steps; < 0: only alike in length and shape
};

class DemoFormats : public DemoRender, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DemoFormats, DecodeToTheMixOfTheSameLength) {
  const FormatCase c = GetParam();
  const Sound sound = ReadSound(folder_ / c.file);
  ASSERT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, c.rate);
  // At another rate the frames no longer pair up, so only the length is compared: 1323000 frames
  // at 44100 become 1440000 at 48000. The return comes before the tolerance is looked at.
  if (c.rate != 44100) {
    const double expected = double(mix_.Frames()) * c.rate / 44100.0;
    EXPECT_NEAR(double(sound.Frames()), expected, 2.0);
    return;
  }
  ASSERT_EQ(sound.Frames(), mix_.Frames());
  double product = 0, energyA = 0, energyB = 0, worst = 0;
  for (size_t i = 0; i < mix_.samples.size(); ++i) {
    const double a = mix_.samples[i], b = sound.samples[i];
    product += a * b;
    energyA += a * a;
    energyB += b * b;
    // Where the 16-bit mix sits at its limit, a wider format may hold the larger value, so those
    // samples stay out of the worst difference.
    if (std::abs(a) < 32767.0) worst = std::max(worst, std::abs(a - b));
  }
  if (c.tolerance >= 0) {
    EXPECT_LE(worst, c.tolerance);
  } else {
    // The normalized correlation is 1 for equal shapes whatever their loudness. A silent file
    // gives 0/0, and a NaN fails this comparison too.
    EXPECT_GT(product / std::sqrt(energyA * energyB), 0.99) << "a lossy copy of the same sound";
  }
}

// FLAC must give back the 16-bit mix exactly. The wider formats keep what rounding to 16 bits
// drops, up to half a step, and the small addition leaves room for their own rounding: 1/256 is
// one 24-bit step.
INSTANTIATE_TEST_SUITE_P(Formats, DemoFormats,
                         ::testing::Values(FormatCase{"Flac", "mix.flac", 44100, 0.0},
                                           FormatCase{"Wav24", "mix24.wav", 44100, 0.5 + 1.0 / 256},
                                           FormatCase{"WavFloat", "mixfloat.wav", 44100, 0.5 + 1e-3},
                                           FormatCase{"Ogg", "mix.ogg", 44100, -1.0},
                                           FormatCase{"Rate48k", "mix48k.wav", 48000, -1.0}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST_F(DemoRender, TheNotesFileReadsBackAlikeInTheMidiLibraryAndMidicsv) {
  const json notes = MidoNotes(folder_ / "notes.mid");
  ASSERT_TRUE(notes.is_object());
  EXPECT_EQ(notes["type"], 1);
  EXPECT_EQ(notes["ppq"], 1875) << "the song's own division: the demo songs ask for the exact one";
  ASSERT_EQ(notes["tempos"].size(), 1u);
  std::vector<std::string> fromMido;
  for (size_t t = 0; t < notes["tracks"].size(); ++t) {
    for (const json& n : notes["tracks"][t]["notes"]) {
      // Spelled as midicsv spells a note, with tracks counted from 1 and the velocity left out:
      // "2, 480, Note_on_c, 9, 36".
      fromMido.push_back(std::to_string(t + 1) + ", " + std::to_string(n[0].get<int>()) + ", " +
                         (n[1].get<bool>() ? "Note_on_c, " : "Note_off_c, ") + std::to_string(n[2].get<int>()) + ", " +
                         std::to_string(n[3].get<int>()));
    }
  }
  std::vector<std::string> fromCsv;
  std::istringstream csv(Output("midicsv '" + (folder_ / "notes.mid").string() + "'"));
  for (std::string line; std::getline(csv, line);) {
    // Matches both Note_on_c and Note_off_c and skips the headers, tempos and names.
    if (line.find("Note_o") == std::string::npos) continue;
    fromCsv.push_back(line.substr(0, line.rfind(',')));  // the velocity aside: mido gives a note-off's as 0
  }
  // A midicsv that is not installed gives empty output. This says so before two long lists are
  // compared.
  ASSERT_GT(fromCsv.size(), 100u) << "midicsv read no notes";
  EXPECT_EQ(fromCsv, fromMido);
}

// --- A song whose parts are known -----------------------------------------------------

// One sample on channel 9 answers key 36 (the main track) and one on channel 2 the keys
// 48 to 72 (pad 0). Tempo 100 at 480 ticks a quarter: the engine's clock runs 204/256
// ticks a millisecond, and a note sounds at the first millisecond whose tick reaches it.
class KnownSong : public buildtest::BuildFolder {
 protected:
  // The song and the title must be set before Build, which makes out/songs/known.sng from them.
  // Each event is a tick followed by the bytes of a MIDI message.
  void SetUp() override {
    BuildFolder::SetUp();
    song = {
        "name = \"Known\"",
        "tempo = 100",
        "gain_step = 0.05",
        "[main]",
        "events = [[0, 0x99, 36, 100], [120, 0x89, 36, 64], [480, 0x99, 36, 100], [600, 0x89, 36, 64],"
        " [960, 0x99, 36, 100], [1080, 0x89, 36, 64], [1440, 0x99, 36, 100], [1560, 0x89, 36, 64], [1920, 0x89, 36, 64]]",
        "looping = false",
        "[[pad]]",
        "index = 0",
        "channel = 2",
        "velocity_offset = 5",
        "events = [[0, 0x92, 60, 100], [240, 0x82, 60, 0], [480, 0x92, 62, 100], [720, 0x82, 62, 0],"
        " [960, 0x92, 64, 100], [1200, 0x82, 64, 0], [1440, 0x92, 65, 100], [1680, 0x82, 65, 0]]",
        "companion_mode = \"along\"",
        "[pad.companion]",
        "events = [[600, 0x92, 50, 80], [700, 0x82, 50, 0]]",
        "loop_length = 7680",
        "[demo_mix]",
        // Pad 0 held from 400 to 1000, the effect (-12 half steps) from 1300 to 1700.
        "events = [[400, 0x90, 0, 64], [1000, 0x80, 0, 64], [1300, 0x90, 19, 64], [1700, 0x80, 19, 64]]",
        "loop_length = 7680",
        "[[sample]]",
        "name = \"tone\"",
        "file = \"tone.wav\"",
        "channel = 9",
        "keys = [36, 36]",
        "root_key = 36",
        "[[sample]]",
        "shares = \"tone\"",
        "channel = 2",
        "keys = [48, 72]",
        "root_key = 60",
        "keyed = true",
        "[effect]",
        "pitch_enabled = true",
        "pitch = -12",
        "[screen]",
        "fill = \"pic.bmp\"",
    };
    // Replaces one line of the title by its position, so it depends on the order of the lines in
    // BuildFolder. The four backslashes become two in the TOML text and one in the name.
    title[7] = "file = \"songs\\\\known.sng\"";
    const ToolRun built = Build();
    ASSERT_EQ(built.exitCode, 0) << built.out;
  }
};

// Ticks as the engine's clock shows them at the first millisecond it reaches `tick`.
int DispatchTick(int tick) {
  // For tick 480, 602 ms give 122808 >> 8 = 479 and 603 ms give 123012 >> 8 = 480. The clock
  // advances by at most one tick a millisecond at this tempo, so it shows each tick in turn and
  // skips none.
  for (int ms = 0;; ++ms) {
    if ((ms * 204) >> 8 >= tick) return (ms * 204) >> 8;
  }
}

// Pad 0 is held from 400 to 1000, so its notes at 0 and 1440 must be missing, and the one from 960
// ends at 1000 instead of 1200. Velocities are cut, not rounded: 105 x 0.95 = 99.75 gives 99 and
// 85 x 0.95 = 80.75 gives 80.
TEST_F(KnownSong, TheNotesFileHoldsExactlyTheNotesTheSynthPlayed) {
  const ToolRun run = Tool(folder, "render out/songs/known.sng --demo-mix -o known.wav --notes known.mid");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const json notes = MidoNotes(folder / "known.mid");
  ASSERT_TRUE(notes.is_object());
  EXPECT_EQ(notes["ppq"], 480);
  // 480 x 256 / 204 = 602.353 ms. An exact tempo of 100 would be 600000, but the file has to
  // follow the engine's clock, or the notes would drift from the sound.
  EXPECT_EQ(notes["tempos"], json::array({602353}));  // 480 ticks at 204/256 a millisecond
  const auto at = [](int tick, bool on, int channel, int key, int velocity) {
    return json::array({DispatchTick(tick), on, channel, key, velocity});
  };
  // While pad 0 sounds every velocity is scaled by 1 - 0.05; the pad's own are 100 + 5
  // first, and its companion's 80 + 5, in the pad's track. Under the effect the main
  // track's key drops an octave.
  const json expected = json::array({
      json{{"name", ""}, {"notes", json::array()}},
      json{{"name", "main"}, {"notes", json::array({at(0, true, 9, 36, 100), at(120, false, 9, 36, 0),
                                                     at(480, true, 9, 36, 95), at(600, false, 9, 36, 0),
                                                     at(960, true, 9, 36, 95), at(1080, false, 9, 36, 0),
                                                     at(1440, true, 9, 24, 100), at(1560, false, 9, 24, 0)})}},
      json{{"name", "pad 01 unnamed"}, {"notes", json::array({at(480, true, 2, 62, 99), at(600, true, 2, 50, 80),
                                                               at(700, false, 2, 50, 0), at(720, false, 2, 62, 0),
                                                               at(960, true, 2, 64, 99), at(1000, false, 2, 64, 0)})}},
  });
  // The order counts too, so the companion's notes must stand among the pad's own by time. The
  // main track's release at 1920 must be absent, as its key is no longer sounding, and the note
  // released at 1560 must end as key 24, the key that was started.
  EXPECT_EQ(notes["tracks"], expected) << notes.dump(1);
}

TEST_F(KnownSong, TheProgressLineShowsOnATerminalAndNothingButTheResultOnAPipe) {
  const std::string render = std::string(DUBREL_TOOL_PATH) + " render out/songs/known.sng -o known.wav";
  const ToolRun piped = Tool(folder, "render out/songs/known.sng -o known.wav");
  EXPECT_EQ(piped.exitCode, 0);
  // rfind from position 0 asks whether the text starts with "peak ".
  EXPECT_EQ(piped.out.rfind("peak ", 0), 0u) << "the level line alone: " << piped.out;
  EXPECT_EQ(piped.out.find("rendered"), std::string::npos) << piped.out;
  // The skip comes after the checks on the pipe, so those still count on a machine without script.
  if (::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give the render a terminal";
  // script runs the render on a pseudo-terminal and passes on what it shows; its own record goes
  // to /dev/null. The render stands in single quotes, so it must hold none itself.
  const std::string onTerminal = Output("cd '" + folder.string() + "' && script -qec '" + render + "' /dev/null");
  // Carriage return and "erase to the end of the line": each progress line overwrites the one
  // before.
  EXPECT_NE(onTerminal.find("\r\033[Krendered "), std::string::npos) << onTerminal;
  // The main track's last event, at tick 1920, comes after 2.4 s.
  // How much time is left depends on the machine's pace; that some is said does not.
  EXPECT_NE(onTerminal.find(" of 2 s, "), std::string::npos) << "the length ahead: " << onTerminal;
  EXPECT_NE(onTerminal.find(" left"), std::string::npos) << "the time left: " << onTerminal;
  EXPECT_NE(onTerminal.find("\r\033[Kpeak "), std::string::npos) << "the line is cleared before the level line: " << onTerminal;
}

TEST_F(KnownSong, TheBuildShowsItsProgressOnATerminalOnly) {
  const ToolRun piped = Tool(folder, "build title.toml -o again");
  ASSERT_EQ(piped.exitCode, 0) << piped.out;
  EXPECT_EQ(piped.out.find("built "), std::string::npos) << piped.out;
  if (::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give the build a terminal";
  const std::string build = std::string(DUBREL_TOOL_PATH) + " build title.toml -o again";
  const std::string onTerminal = Output("cd '" + folder.string() + "' && script -qec '" + build + "' /dev/null");
  EXPECT_NE(onTerminal.find("\r\033[Kbuilt 1 songs"), std::string::npos) << onTerminal;
  // The last clearing divides the output: no progress may follow it, only the result.
  const size_t cleared = onTerminal.rfind("\r\033[K");
  ASSERT_NE(cleared, std::string::npos) << onTerminal;
  EXPECT_EQ(onTerminal.find("built ", cleared), std::string::npos) << "cleared before the result: " << onTerminal;
  EXPECT_NE(onTerminal.find("drivers/spin.imc: ", cleared), std::string::npos) << "the result after it: " << onTerminal;
}

TEST_F(KnownSong, StemsOnlyTakeTheFormatOfTheNameGivenAndWriteNoMix) {
  // No mix is written here, yet -o is still given, because its extension chooses the format of the
  // stems.
  const ToolRun run = Tool(folder, "render out/songs/known.sng --demo-mix --stems-only --stems st -o known.flac");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(fs::exists(folder / "known.flac"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder / "st")) names.insert(entry.path().filename().string());
  // Equal sets, so a stem too many fails as well as one too few. Pad index 0 is named "01".
  EXPECT_EQ(names, (std::set<std::string>{"main.flac", "pad 01 unnamed.flac"}));
  const Sound main = ReadSound(folder / "st" / "main.flac");
  const Sound pad = ReadSound(folder / "st" / "pad 01 unnamed.flac");
  EXPECT_EQ(main.rate, 44100);
  EXPECT_GT(main.Frames(), 44100u * 2);
  // The pad sounds for only part of the song, but its stem is as long as the main one, so that the
  // two line up when laid side by side.
  EXPECT_EQ(pad.Frames(), main.Frames());
}

TEST_F(KnownSong, BadOptionsAndUnwritableFilesFail) {
  struct Case {
    const char* args;
    int exitCode;
    const char* message;
  };
  // All of these must fail with exit code 2, the folder that does not exist included. The row that
  // gives the song itself as the notes file must leave it whole, since the rows after it render
  // the same song.
  for (const Case c : {Case{"-o known.mp3", 2, "must end in .wav, .flac or .ogg"},
                       Case{"-o known.flac --float", 2, "FLAC holds whole numbers only"},
                       Case{"-o known.ogg --bits 24", 2, "Ogg Vorbis takes no --bits"},
                       Case{"-o known.wav --stems-only", 2, "--stems-only requires --stems"},
                       Case{"-o known.wav --bits 20", 2, "--bits: 20 not in {16,24}"},
                       Case{"-o known.wav --bits 24 --float", 2, "--bits excludes --float"},
                       Case{"-o known.wav --rate 100", 2, "--rate: Value 100 not in range 8000 to 192000"},
                       Case{"-o known.wav --mix title.toml --demo-mix", 2, "excludes"},
                       Case{"-o known.flac --normalize", 2, "--normalize works on a 16-bit WAV mix only"},
                       Case{"-o known.wav --bits 24 --normalize", 2, "--normalize works on a 16-bit WAV mix only"},
                       Case{"-o known.wav --stems st --stems-only --normalize", 2, "--normalize works on a 16-bit WAV mix only"},
                       Case{"-o known.wav --notes out/songs/known.sng", 2, "--notes out/songs/known.sng is the input"},
                       Case{"-o no/such/folder/known.wav", 2, "cannot write no/such/folder/known.wav"},
                       Case{"-o known.wav --notes no/such/folder/known.mid", 2, "cannot write no/such/folder/known.mid"}}) {
    const ToolRun run = Tool(folder, std::string("render out/songs/known.sng ") + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
  }
}

// A disk that fills up: every file written is said to have failed, by its name.
TEST_F(KnownSong, AFullDiskFailsTheRenderAndNamesTheFile) {
  // Opening /dev/full succeeds and every write to it fails with "No space left on device", so the
  // error shows up only once data is written out.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  fs::create_directories(folder / "st");
  // The links carry the names the render will write, so it opens them like files of its own. The
  // folder st has to exist already to hold the third.
  for (const char* name : {"full.wav", "full.mid", "st/main.wav"}) fs::create_symlink("/dev/full", folder / name);
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case c : {Case{"-o full.wav", "cannot write full.wav: No space left on device"},
                       Case{"-o known.wav --notes full.mid", "cannot write full.mid"},
                       Case{"-o known.wav --stems st --stems-only", "cannot write st/main.wav: No space left on device"}}) {
    const ToolRun run = Tool(folder, std::string("render out/songs/known.sng ") + c.args);
    // 1 and not 2: the command line was good and the files could be opened, and the failure came
    // with the writing.
    EXPECT_EQ(run.exitCode, 1) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
  }
}

}  // namespace
