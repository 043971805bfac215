// dubrel-tool's command lines: --help and --version on the tool and on every verb, a
// bad command line named in one line with exit code 2, and the files a verb reads
// refused before reading when they are no regular file of sane size.
#include <sys/stat.h>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

// Runs dubrel-tool as a separate process, one test for each table row, and checks its exit code
// and a piece of its text. Asks feeds ToolCommandLine, which keeps stderr apart so that a row can
// say which stream must carry the answer. UnreadableCases feeds UnreadableInput, where a maker
// function first puts an unsuitable file into the test's folder and the verb must then refuse it.
// Both suites share the CommandLine fixture, and a new case needs no more than a new row.
struct Asked {
  const char* name;
  const char* args;
  int exitCode;
  const char* shows;  // a text of the answer: on stdout for exit 0, else on stderr
};

// GoogleTest wants a std::string for a parameter's name, made of letters, digits and underscores
// and unique in its suite, so the name fields of both tables must keep to that.
std::string CaseName(const char* name) { return name; }

class CommandLine : public BuildFolder {};

class ToolCommandLine : public CommandLine, public ::testing::WithParamInterface<Asked> {};

TEST_P(ToolCommandLine, AnswersOnTheRightStreamWithItsExitCode) {
  const Asked& c = GetParam();
  // Sixteen zero bytes are no song worth loading. The rows that name this file expect a complaint
  // about an option, not about its content.
  WriteFile(folder / "song.sng", Bytes(16, 0));
  // The redirection is relative and the file is read back from the folder, so the command has to
  // run with the folder as its working directory.
  ToolRun run = Tool(folder, std::string(c.args) + " 2>err.txt");
  std::ifstream errFile(folder / "err.txt");
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << err;
  EXPECT_NE((c.exitCode == 0 ? run.out : err).find(c.shows), std::string::npos) << run.out << err;
}

// The text is searched for as a substring, so a row holds just the telling part of the answer. An
// empty command line must show the usage too, but as an error with exit code 2.
const Asked Asks[] = {
    {"ToolHelpListsEveryVerb", "--help", 0, "render SONG"},
    {"ToolHelpListsInspect", "-h", 0, "inspect [--as title|song|mix] FILE"},
    {"ToolVersion", "--version", 0, "Dubrel95 Version 2.15 (Zeph)"},
    {"RenderHelp", "render --help", 0, "--normalize"},
    {"RenderHelpSaysHowNormalizingWorks", "render --help", 0, "a second pass over the file"},
    {"RenderVersion", "render --version", 0, "Dubrel95 Version 2.15"},
    {"InspectHelp", "inspect --help", 0, "--as title|song|mix"},
    {"SmfHelp", "smf --help", 0, "FILE.mid"},
    {"BuildHelp", "build --help", 0, "-o DIR"},
    {"UnknownToolOption", "--bogus", 2, "dubrel-tool: unknown option --bogus"},
    {"UnknownVerb", "frobnicate x", 2, "dubrel-tool: unknown verb frobnicate"},
    {"NoVerb", "", 2, "Usage: dubrel-tool"},
    {"UnknownRenderOption", "render song.sng -o out.wav --loud", 2, "dubrel-tool render: The following argument was not expected: --loud"},
    {"RenderWithoutOutput", "render song.sng", 2, "dubrel-tool render: --out is required"},
    {"HexadecimalTempo", "render song.sng -o out.wav --tempo 0x10", 2, "needs a number above 0, not '0x10'"},
    {"TempoZero", "render song.sng -o out.wav --tempo 0", 2, "needs a number above 0, not '0'"},
    {"SecondsZero", "render song.sng -o out.wav --seconds 0", 2, "needs a whole number above 0, not '0'"},
    {"SecondsFraction", "render song.sng -o out.wav --seconds 1.5", 2, "needs a whole number above 0, not '1.5'"},
    {"InspectAsWhat", "inspect --as picture song.sng", 2, "--as: picture not in {title,song,mix}"},
    {"InspectTwoFiles", "inspect song.sng song.sng", 2, "not expected: song.sng"},
    {"SmfNoFile", "smf", 2, "dubrel-tool smf: FILE.mid is required"},
    {"BuildUnknownOption", "build title.toml -o out --force", 2, "not expected: --force"},
};

INSTANTIATE_TEST_SUITE_P(Tool, ToolCommandLine, ::testing::ValuesIn(Asks),
                         [](const auto& p) { return CaseName(p.param.name); });

// A file a verb is given that it must not read: `make` makes it in the folder.
struct Unreadable {
  const char* name;
  const char* verb;  // the command line, %s standing for the file
  // Runs after the folder is set up and before the verb, and must leave something at the path it
  // is given.
  void (*make)(const fs::path& file);
  const char* reason;
};

void MakeFolder(const fs::path& file) { fs::create_directories(file); }
// Opening a FIFO for reading waits for a writer, so a tool that opened it first would hang here.
// The ASSERT leaves this helper only, not the test that called it.
void MakeFifo(const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }
// The device has no end to read to. As it is reached through a link, the tool has to judge the
// link's target.
void MakeDeviceLink(const fs::path& file) { fs::create_symlink("/dev/zero", file); }
// Sparse, so it takes no disk: a file claims 65 MB however few blocks it has.
void MakeHuge(const fs::path& file) {
  // The bytes a MIDI file starts with, so that its size is the reason for refusal and not a wrong
  // beginning.
  WriteFile(file, Bytes{'M', 'T', 'h', 'd'});
  // 65 x 1048576 is 68157440 bytes, one megabyte above the limit of 67108864 (64 x 1048576) that
  // the expected messages name.
  fs::resize_file(file, (uint64_t{65} << 20));
}

// Each command line needs its %s. The rows with --mix expect the mix to be named, although
// song.sng beside it holds nothing but zeros.
const Unreadable UnreadableCases[] = {
    {"InspectAFolder", "inspect %s", MakeFolder, "it is a folder"},
    {"InspectAFifo", "inspect %s", MakeFifo, "it is not a regular file"},
    {"InspectAHugeFile", "inspect --as mix %s", MakeHuge, "it is 68157440 bytes, more than the 67108864"},
    {"SmfTheZeroDevice", "smf %s", MakeDeviceLink, "it is not a regular file"},
    {"SmfAFifo", "smf %s", MakeFifo, "it is not a regular file"},
    {"SmfAHugeFile", "smf %s", MakeHuge, "it is 68157440 bytes, more than the 67108864"},
    {"RenderAFolderAsMix", "render song.sng --mix %s -o out.wav", MakeFolder, "it is a folder"},
    {"RenderAFifoAsMix", "render song.sng --mix %s -o out.wav", MakeFifo, "it is not a regular file"},
    {"RenderTheZeroDeviceAsSong", "render %s -o out.wav", MakeDeviceLink, "it is not a regular file"},
};

class UnreadableInput : public CommandLine, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableInput, IsRefusedBeforeAnythingIsRead) {
  const Unreadable& c = GetParam();
  WriteFile(folder / "song.sng", Bytes(16, 0));
  const fs::path file = folder / "input.mid";
  c.make(file);
  std::string args = c.verb;
  // Without a %s in the row, find gives npos and replace throws. The path goes in unquoted, so the
  // folder's name must hold no spaces.
  args.replace(args.find("%s"), 2, file.string());
  ToolRun run = Tool(folder, args);
  EXPECT_EQ(run.exitCode, 2) << run.out;
  EXPECT_NE(run.out.find("cannot read " + file.string() + ": " + c.reason), std::string::npos) << run.out;
  // Tells something for the render rows: the refusal must come before the output file is created.
  EXPECT_FALSE(fs::exists(folder / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Tool, UnreadableInput, ::testing::ValuesIn(UnreadableCases),
                         [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
}  // namespace buildtest
