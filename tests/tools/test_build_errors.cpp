// dubrel-tool build on manifests with one bad value each: the build fails, the message
// names the manifest and the line of that value, and nothing is written.
#include <algorithm>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

// One edit to an otherwise good pair of manifests. The line must match a whole line of the good
// manifest exactly, so a change to the fixture's text has to be repeated here.
struct BadCase {
  const char* name;
  bool inTitle;      // the line is in the title manifest, else in the song manifest
  const char* line;  // the line as the good manifest has it
  const char* bad;   // what it becomes
  const char* says;  // part of the message
};
// Names the case in a failure report in place of a dump of its pointers.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

// Most cases change the value, but some exchange the key as well: "pan = 1000" turns into a gain
// on a sample that borrows its sound, which keeps the line count as it was. Range cases such as 16
// for 0..15 sit just past the limit, so a check that is off by one shows. The expected text names
// the item by index where that matters, as in sample[0].channel, because several samples have the
// same keys.
const BadCase Cases[] = {
    {"MissingSampleFile", false, "file = \"tone.wav\"", "file = \"nowhere.wav\"", "sample[0].file: cannot read the sound nowhere.wav"},
    {"EmptyKeyRange", false, "keys = [48, 72]", "keys = [80, 40]", "the range 80..40 is empty"},
    {"PadLinkOutOfRange", false, "links = [1]", "links = [16]", "pad[0].links: 16 is outside 0..15"},
    {"PadLinkToItself", false, "links = [1]", "links = [0, 1]", "pad 0 cannot stop itself"},
    {"PictureWithoutColourTable", false, "fill = \"pic.bmp\"", "fill = \"rgb.bmp\"", "rgb.bmp has no colour table"},
    {"TitlePictureWithoutColourTable", true, "pressed = \"pic.bmp\"", "pressed = \"rgb.bmp\"", "has no colour table"},
    {"NotAPicture", false, "down = \"pic.bmp\"", "down = \"tone.wav\"", "tone.wav is not a BMP file"},
    {"MissingMidiFile", false, "midi = \"fast.mid\"", "midi = \"slow.mid\"", "break.midi: cannot read the MIDI file slow.mid: does not exist"},
    {"UnknownKey", false, "tempo = 100", "tempoo = 100", "tempoo: unknown key"},
    {"TempoOfZero", false, "tempo = 100", "tempo = 0", "tempo: 0 is outside 1..999"},
    {"GridOfZero", false, "grid_ticks = 960", "grid_ticks = 0", "grid_ticks: 0 is outside 1.."},
    {"UnknownDirection", false, "direction = \"phrase-grid\"", "direction = \"sideways\"", "unknown name \"sideways\""},
    {"EventsOutOfOrder", false, "events = [[0, 0x90, 0, 64], [960, 0x80, 0, 64]]",
     "events = [[960, 0x90, 0, 64], [0, 0x80, 0, 64]]", "comes before the event ahead of it"},
    {"EventNotAChannelMessage", false, "events = [[0, 0x90, 60, 100]]", "events = [[0, 0xF0, 60, 100]]",
     "is not a channel message"},
    {"NegativeVelocityOffset", false, "velocity_offset = 5", "velocity_offset = -5", "-5 is outside 0..127"},
    {"ChannelOutOfRange", false, "channel = 9", "channel = 16", "sample[0].channel: 16 is outside 0..15"},
    {"SharesAnUnknownSample", false, "shares = \"tone\"", "shares = \"drone\"", "no sample named \"drone\""},
    {"BadRectangle", true, "rect = [10, 20, 30, 40]", "rect = [30, 20, 10, 40]", "right must not be left of left"},
    {"SongFileOutsideTheFolder", true, "file = \"songs\\\\small.sng\"", "file = \"..\\\\small.sng\"", "must be a relative name"},
    {"SharedSoundWithAGainOfItsOwn", false, "pan = 1000", "gain_db = 3",
     "sample[2].gain_db: a sample that shares another's sound plays it at the level the source was made at"},
    {"GainOutOfRange", false, "channel = 1", "gain_db = 30", "gain_db: 30 is outside -60..24"},
    {"TempoOutOfRange", false, "tempo = 100", "tempo = 999.5", "tempo: 999.5 is outside 1..999"},
    {"TomlSyntax", false, "tempo = 100", "tempo = = 100", ""},
};

// BuildFolder is already the test fixture, so only the parameter part is added to it.
class BadManifest : public BuildFolder, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadManifest, FailsNamingTheLineAndWritesNothing) {
  const BadCase& c = GetParam();
  // A reference, not a copy: the edit has to reach the fixture's own lines, from which Build makes
  // the manifests.
  std::vector<std::string>& lines = c.inTitle ? title : song;
  // Finds the first matching line only. A line that occurs more than once is changed, and expected
  // in the message, at its first place.
  const auto at = std::find(lines.begin(), lines.end(), c.line);
  // A case whose line is no longer in the manifest stops here, rather than building an unchanged
  // manifest and failing with a misleading message.
  ASSERT_NE(at, lines.end()) << c.line;
  *at = c.bad;
  // Lines count from 1 while the iterator distance counts from 0, so an edit at index 4 of the
  // song must be reported as "song.toml:5:". Replacing in place keeps all other line numbers
  // valid.
  const std::string where = std::string(c.inTitle ? "title.toml:" : "song.toml:") + std::to_string(at - lines.begin() + 1) + ":";
  ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  // The added space makes the position end where the message text starts.
  EXPECT_NE(run.out.find(where + " "), std::string::npos) << "expected " << where << " in:\n" << run.out;
  EXPECT_NE(run.out.find(c.says), std::string::npos) << "expected \"" << c.says << "\" in:\n" << run.out;
  EXPECT_NE(run.out.find("nothing written"), std::string::npos) << run.out;
  // The output folder itself must not appear either, so the checks have to be finished before
  // anything is created.
  EXPECT_FALSE(fs::exists(folder / "out"));
}

// Each case becomes a test of its own, such as
// OneBadValue/BadManifest.FailsNamingTheLineAndWritesNothing/EmptyKeyRange. googletest takes only
// letters, digits and underscores in that last part, and it must be unique.
INSTANTIATE_TEST_SUITE_P(OneBadValue, BadManifest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// Every problem is reported in one run, each at its own line.
TEST_F(BuildFolder, ReportsEveryProblemAtOnce) {
  // std::replace says nothing when a line is not found; the exact count below would then come out
  // too low.
  std::replace(song.begin(), song.end(), std::string("keys = [48, 72]"), std::string("keys = [80, 40]"));
  std::replace(song.begin(), song.end(), std::string("file = \"tone.wav\""), std::string("file = \"nowhere.wav\""));
  std::replace(song.begin(), song.end(), std::string("fill = \"pic.bmp\""), std::string("fill = \"rgb.bmp\""));
  ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  // Three bad values and the "nothing written" line make four. An exact count also catches a build
  // that stops at its first problem or reports one twice.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
}

// A song screen needs every picture: without fill, the missing slots are named.
TEST_F(BuildFolder, MissingSongPicturesAreNamed) {
  // The line has to be present, as erase needs an iterator to a real element. This single fill
  // serves all the slots listed below; without it they must be named together in one message, in
  // this order.
  song.erase(std::find(song.begin(), song.end(), std::string("fill = \"pic.bmp\"")));
  ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("pictures missing for alternate, button, controls, main, menu, menu_button, meter, pad 0"),
            std::string::npos)
      << run.out;
}

// Wrong arguments end with exit code 2 and a message that starts with the command's name, while a
// problem with the manifest itself ends with 1.
TEST_F(BuildFolder, BadArgumentsSayWhatIsWrong) {
  // Written here because these runs call the tool directly instead of going through Build. With
  // title.toml in place, only the arguments can be at fault.
  WriteManifests();
  const std::pair<const char*, const char*> cases[] = {
      {"build", "MANIFEST.toml is required"},
      {"build title.toml", "-o is required"},
      {"build -o out", "MANIFEST.toml is required"},
      {"build title.toml -o out extra", "The following argument was not expected: extra"},
  };
  for (const auto& [args, says] : cases) {
    ToolRun run = Tool(folder, args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.out.find(std::string("dubrel-tool build: ") + says), std::string::npos) << args << ": " << run.out;
  }
  // These arguments are complete and well formed, so a manifest that does not exist counts as a
  // failed build and not as wrong usage.
  EXPECT_EQ(Tool(folder, "build missing.toml -o out").exitCode, 1);
}

}  // namespace
}  // namespace buildtest
