// What the build makes of a song's ticks, tempo, loops and levels, and the checks that
// stop a song the player would refuse or mangle: event times in the song's ticks, the
// song memory, one error per problem, and the check verb that builds without writing.
#include <cmath>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

// Reads the built song back through the tool's inspect verb, which also expects exit code 0. A
// build must have succeeded in `folder` first, with the song entry still at songs\small.sng.
// Output that is not JSON comes back as a discarded value, not an exception.
json Song(const fs::path& folder) { return InspectJson(folder, "out/songs/small.sng"); }

// Counts the places where a message points into a manifest, by the ".toml:" between file name and
// line number. The ++at steps past the match just found; without it the search would find the same
// one for ever.
size_t ErrorLines(const std::string& out) {
  size_t lines = 0;
  for (size_t at = 0; (at = out.find(".toml:", at)) != std::string::npos; ++at) ++lines;
  return lines;
}

// --- Event times ---------------------------------------------------------------------------

struct TimeCase {
  // Becomes the last part of the gtest name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  int division;   // of pad 1's events; the song counts 480
  // 64 bits, because the expected value multiplies it by 480: 300000000 * 480 is 144000000000, far
  // over 32 bits.
  int64_t time;
  bool builds;
};

// The limit is 2^28 - 1 and applies to the rescaled time. The first two rows lie on opposite sides
// of it before and after rescaling, so a check made on the raw time would get both wrong; the last
// two stand on the limit itself, where rescaling changes nothing.
const TimeCase TimeCases[] = {
    {"FitsBeforeRescalingNotAfter", 96, 60000000, false},  // 300000000 at 480
    {"TooLateBeforeRescalingNotAfter", 960, 300000000, true},  // 150000000 at 480
    {"TheLatestTime", 480, 268435455, true},
    {"OneTickTooLate", 480, 268435456, false},
};

class EventTime : public BuildFolder, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(EventTime, IsCheckedInTheSongsTicks) {
  const TimeCase& c = GetParam();
  // Replacing a line in place keeps the numbers of all the others, so this number still holds
  // after the next replacement.
  const size_t line = Replace(song, "events = [[0, 0x90, 60, 100]]",
                              "events = [[0, 0x90, 60, 100], [" + std::to_string(c.time) + ", 0x80, 60, 0]]");
  // The replaced line is in pad 1's table, so this division belongs to that pad's events alone and
  // the song stays at 480.
  Replace(song, "velocity_offset = 5", "division = " + std::to_string(c.division));
  const ToolRun run = Build();
  if (c.builds) {
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Rescaling rounds to the nearest tick; half the divisor is added before the whole-number
    // division. For 300000000 at 960: (144000000000 + 480) / 960 = 150000000.
    EXPECT_EQ(Song(folder)["padTracks"][1]["memFile"]["events"][1]["time"], (c.time * 480 + c.division / 2) / c.division);
  } else {
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("song.toml:" + std::to_string(line) + ": pad[1].events: time " + std::to_string(c.time) +
                           " at division " + std::to_string(c.division) + " is "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("beyond the 268435455 a MIDI time can hold"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Rescaled, EventTime, ::testing::ValuesIn(TimeCases),
                         [](const ::testing::TestParamInfo<TimeCase>& p) { return std::string(p.param.name); });

// --- Loop lengths --------------------------------------------------------------------------

struct LoopCase {
  const char* name;
  std::string events;  // pad 1's
  // Takes the place of the pad's velocity_offset line; when empty it leaves a blank line, which
  // TOML ignores.
  std::string extra;   // another line of pad 1
  int beatsPerBar;
  int64_t loopLength;
};

// A bar is beatsPerBar * 480 ticks: 1920 for four beats, 1440 for three. An end exactly on a bar
// line adds no bar, one tick past it does (1921 gives 3840), and a part whose only event is at 0
// still gets one bar. With three beats, 1500 needs two bars, 2880.
const LoopCase LoopCases[] = {
    {"OneNoteLoopsAtABar", "[[0, 0x90, 60, 100]]", "", 4, 1920},
    {"EndingInsideTheFirstBar", "[[0, 0x90, 60, 100], [1919, 0x80, 60, 0]]", "", 4, 1920},
    {"EndingOnTheBarLine", "[[0, 0x90, 60, 100], [1920, 0x80, 60, 0]]", "", 4, 1920},
    {"EndingJustPastIt", "[[0, 0x90, 60, 100], [1921, 0x80, 60, 0]]", "", 4, 3840},
    {"BarsOfThreeBeats", "[[0, 0x90, 60, 100], [1500, 0x80, 60, 0]]", "", 3, 2880},
    {"GivenLengthIsKept", "[[0, 0x90, 60, 100], [1500, 0x80, 60, 0]]", "loop_length = 100", 4, 100},
    {"NotLoopingHasNone", "[[0, 0x90, 60, 100], [1500, 0x80, 60, 0]]", "looping = false", 4, 0},
};

class LoopLength : public BuildFolder, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopLength, DefaultsToThePartRoundedUpToWholeBars) {
  const LoopCase& c = GetParam();
  Replace(song, "events = [[0, 0x90, 60, 100]]", "events = " + c.events);
  Replace(song, "velocity_offset = 5", c.extra);
  // beats_per_bar is a key of the song itself, so it must stand before the first table header;
  // loop_bars is up there, which makes its line a fit place.
  Replace(song, "loop_bars = 2", "beats_per_bar = " + std::to_string(c.beatsPerBar));
  const ToolRun run = Build();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const json built = Song(folder);
  EXPECT_EQ(built["padTracks"][1]["loopLength"], c.loopLength);
  EXPECT_EQ(built["padTracks"][5]["loopLength"], 0) << "an empty pad has nothing to loop";
  // 7680 is no whole number of 1440-tick bars, so the three-beat case also shows that a given
  // length is not rounded.
  EXPECT_EQ(built["demoMix"]["loopLength"], 7680) << "the demo mix keeps its own";
}

INSTANTIATE_TEST_SUITE_P(Looping, LoopLength, ::testing::ValuesIn(LoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return std::string(p.param.name); });

// --- Tempo and division --------------------------------------------------------------------

// 100 BPM at 480 is 204/256 ticks a millisecond: 99.61 BPM.
TEST_F(BuildFolder, TheTempoTheClockReallyPlaysIsReported) {
  // 100 BPM needs 480 * 100 / 60000 = 0.8 ticks a millisecond, or 204.8/256, and the clock counts
  // 204. Sixteen bars of four beats should last 38400 ms but take 38400 * 204.8 / 204 = 38550.6.
  // At 450 the rate is 0.75, exactly 192/256.
  const ToolRun run = Build();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("song.toml:2: songs/small.sng plays at 99.61 BPM, not 100: at division 480 the song clock "
                         "counts 204/256 ticks a millisecond, so it runs 150.6 ms late every 16 bars; "
                         "division = \"exact\" plays 100.00 BPM at division 450"),
            std::string::npos)
      << run.out;
}

TEST_F(BuildFolder, AnExactDivisionRescalesEveryPartAndTickValue) {
  // Index 2 is just after the tempo and before [main], so the key belongs to the song and not to a
  // table.
  song.insert(song.begin() + 2, "division = \"exact\"");
  const ToolRun run = Build();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("plays at"), std::string::npos) << run.out;
  const json built = Song(folder);
  EXPECT_EQ(built["mainTrack"]["memFile"]["ppq"], 450);
  // Each tick value shrinks by 450/480: 480 becomes 450, 960 becomes 900 and 7680 becomes 7200.
  EXPECT_EQ(built["mainTrack"]["memFile"]["events"][1]["time"], 450);
  EXPECT_EQ(built["breakTrack"]["memFile"]["events"][1]["time"], 450) << "fast.mid's 96 ticks";
  EXPECT_EQ(built["padTracks"][0]["gridTicks"], 900);
  // The manifest sets no hold time, so this is a default, and it follows the division too: 225 is
  // half a quarter note at 450.
  EXPECT_EQ(built["padTracks"][0]["holdTime"], 225);
  EXPECT_EQ(built["demoMix"]["loopLength"], 7200);
  EXPECT_EQ(built["demoMix"]["memFile"]["events"][1]["time"], 900);
}

TEST_F(BuildFolder, ADivisionIsANumberOrExact) {
  song.insert(song.begin() + 2, "division = 96");
  ASSERT_EQ(Build().exitCode, 0);
  // The event is written as 480 and comes out as 96: the song's division sets the ticks of the
  // output, while the manifest's times still count 480 a quarter note.
  EXPECT_EQ(Song(folder)["mainTrack"]["memFile"]["events"][1]["time"], 96);
  // The line inserted above is now the third of the file, hence song.toml:3 in the message.
  song[2] = "division = \"nearly\"";
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("song.toml:3: division: is ticks per quarter note, 1..32767, or \"exact\""), std::string::npos)
      << run.out;
}

// --- Levels --------------------------------------------------------------------------------

TEST_F(BuildFolder, GainIsAppliedWhenTheSoundIsConverted) {
  const double gainDb = -6.0;
  // Placed right after the file line so that it falls in the same [[sample]] table.
  song.insert(std::find(song.begin(), song.end(), "file = \"tone.wav\"") + 1, "gain_db = -6.0");
  ASSERT_EQ(Build().exitCode, 0);
  const Bytes wav = ReadFile(folder / "tone.wav");
  Bytes scaled;
  // Samples start at byte 44, after the header that Wav writes. The cast to int16_t restores the
  // sign of the little-endian pair. The first sample, -1000, times 0.501 gives -501.
  for (size_t at = 44; at + 1 < wav.size(); at += 2) {
    const auto v = int16_t(wav[at] | wav[at + 1] << 8);
    Put16(scaled, uint16_t(int16_t(std::lrint(v * std::pow(10.0, gainDb / 20.0)))));
  }
  const Bytes file = ReadFile(folder / "out/songs/small.sng");
  EXPECT_NE(std::search(file.begin(), file.end(), scaled.begin(), scaled.end()), file.end());
}

TEST_F(BuildFolder, GainThatClipsIsReported) {
  WriteFile(folder / "loud.wav", Wav(22050, 1, 16, 300, 20000));
  Replace(song, "file = \"tone.wav\"", "file = \"loud.wav\"");
  song.insert(std::find(song.begin(), song.end(), "file = \"loud.wav\"") + 1, "gain_db = 6");
  // Works out the clipped frames from the same ramp as Wav, here from -20000 in steps of 97. At a
  // factor of 1.995, values of -16424 and below pass -32768, which is frames 0 to 36; the ramp
  // ends at 9003, so nothing clips at the top.
  int clipping = 0;
  for (uint32_t f = 0; f < 300; ++f) {
    const double v = (int32_t(f * 97 % 40000) - 20000) * std::pow(10.0, 6.0 / 20.0);
    clipping += std::lrint(v) > 32767 || std::lrint(v) < -32768;
  }
  ASSERT_GT(clipping, 0);
  const ToolRun run = Build();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("sample[0].file: loud.wav at gain_db +6.0 dB clips " + std::to_string(clipping) +
                         " of its 300 frames"),
            std::string::npos)
      << run.out;
}

// --- The song memory -----------------------------------------------------------------------

TEST_F(BuildFolder, ASongLargerThanTheSongMemoryNamesItsLargestSamples) {
  // At two bytes a frame these take 1.4, 1.8 and 1.6 million bytes. Each is below the
  // 2097152-frame limit for one sound and any two would fit in 4194304 bytes, so only the total of
  // the three is too much.
  WriteFile(folder / "a.wav", Wav(44100, 1, 16, 700000));
  WriteFile(folder / "b.wav", Wav(44100, 1, 16, 900000));
  WriteFile(folder / "c.wav", Wav(44100, 1, 16, 800000));
  Replace(song, "file = \"tone.wav\"", "file = \"a.wav\"");
  Replace(song, "file = \"wide.wav\"", "file = \"b.wav\"");
  // This becomes sample[3]; sample[2] is the entry that shares the first one's data. The message
  // lists the samples by size, not in manifest order.
  for (const char* line : {"[[sample]]", "file = \"c.wav\""}) song.push_back(line);
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("title.toml:7: the song songs\\small.sng ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("of song memory to load, more than the program's 4.0 MB (4194304 bytes): its largest samples "
                         "are sample[1] b.wav (1.7 MB), sample[3] c.wav (1.5 MB), sample[0] a.wav (1.3 MB)"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(folder / "out"));
}

// --- One error per problem -----------------------------------------------------------------

TEST_F(BuildFolder, ABadPadIndexIsOneError) {
  const size_t line = Replace(song, "index = 1", "index = 16");
  song.push_back("[[screen.pad]]");
  song.push_back("index = 20");
  song.push_back("on = \"pic.bmp\"");
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("song.toml:" + std::to_string(line) + ": pad[1].index: 16 is outside 0..15"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("screen.pad[0].index: 20 is outside 0..15"), std::string::npos) << run.out;
  // The other keys of a pad with a bad index must not be reported as well, or one mistake would
  // give several errors.
  EXPECT_EQ(run.out.find("unknown key"), std::string::npos) << run.out;
  EXPECT_EQ(ErrorLines(run.out), 2u) << run.out;
}

TEST_F(BuildFolder, ADemoMixThePlayerWouldRefuseIsAnError) {
  // An empty line in its place removes the key without moving the lines below.
  Replace(song, "loop_length = 7680", "");
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("demo_mix: needs loop_length: the player refuses a demo mix whose loop length is 0 "
                         "(\"This song has no Demo mix!\")"),
            std::string::npos)
      << run.out;
}

// --- check -----------------------------------------------------------------------------------

TEST_F(BuildFolder, CheckRunsTheBuildsChecksAndWritesNothing) {
  WriteManifests();
  // Taken after the manifests are written, so that any difference later comes from the check
  // alone.
  const std::vector<std::string> before = Listing(folder);
  const ToolRun good = Tool(folder, "check title.toml");
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_NE(good.out.find("songs/small.sng: "), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("plays at 99.61 BPM"), std::string::npos) << good.out;
  EXPECT_EQ(Listing(folder), before);

  Replace(song, "keys = [48, 72]", "keys = [80, 40]");
  const ToolRun built = Build();
  WriteManifests();
  const ToolRun checked = Tool(folder, "check title.toml");
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_NE(checked.out.find("the range 80..40 is empty"), std::string::npos) << checked.out;
  // Compares the messages only up to the first mention of the tool's name, so what follows may
  // differ between the two verbs. If the name is absent, the whole output is compared.
  EXPECT_EQ(checked.out.substr(0, checked.out.find("dubrel-tool")), built.out.substr(0, built.out.find("dubrel-tool")));
  // Exit code 2 marks a wrong command line, here no manifest or an output folder given to check; 1
  // is for problems in the manifests.
  EXPECT_EQ(Tool(folder, "check").exitCode, 2);
  EXPECT_EQ(Tool(folder, "check title.toml -o out").exitCode, 2);
}

}  // namespace
}  // namespace buildtest
