/*
 * Checks the platform layer's file, name, text and key functions against a real folder tree.
 * FilesTest makes a temporary folder holding Drivers/Spin.IMC the process's current directory, so
 * relative program names resolve inside it, and FilterExtension reuses that folder for its table
 * of rows. The Text cases create no files: they compare exact bytes as names and text pass between
 * the host's spelling and the program's Windows-1252 one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Platform.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The current directory belongs to the whole process, so two of these cases cannot run on threads
// of one process.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be taken before the change at the end of SetUp, as TearDown returns here.
    previous_ = fs::current_path();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised case's name
    dir_ = fs::temp_directory_path() / ("dubrel-files-" + name);
    // A run that died leaves its folder behind; without this its files would count in the next
    // run.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Drivers");
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before a case reads them.
    std::ofstream(dir_ / "Drivers" / "Spin.IMC") << "title";
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the folder before deleting it, or the next SetUp would ask for a current directory
    // that no longer exists.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // Reads a whole file through the platform layer in a single Read, which must deliver all of
  // Length(). A file that does not open gives "<missing>", so it cannot be mistaken for an empty
  // one.
  static std::string Contents(const std::string& name) {
    auto f = OpenForReading(name);
    if (!f) return "<missing>";
    std::string s(f->Length(), '\0');
    EXPECT_EQ(f->Read(s.data(), s.size()), static_cast<long>(s.size()));
    return s;
  }
  fs::path previous_, dir_;
};

TEST_F(FilesTest, NamesResolveWithBackslashesAndAnyCase) {
  // On disk the name is Drivers/Spin.IMC. "C:drivers" has no slash after the drive, so it too is
  // relative to the current directory.
  for (const char* name : {"drivers\\spin.imc", "DRIVERS\\SPIN.IMC", "Drivers/Spin.IMC", "C:drivers\\spin.imc",
                           ".\\drivers\\spin.imc"}) {
    EXPECT_EQ(Contents(name), "title") << name;
    EXPECT_TRUE(FileExists(name)) << name;
  }
  EXPECT_FALSE(FileExists("drivers\\other.imc"));
  EXPECT_FALSE(FileExists("drivers"));  // a folder is not a readable file
}

// Only plain files, or links to them, are read: a FIFO would hold the reader until
// something wrote to it, and a device reads as a file without end.
TEST_F(FilesTest, OnlyPlainFilesAreOpened) {
  ASSERT_EQ(::mkfifo("pipe.mid", 0600), 0);
  // With both ends held here, an OpenForReading that wrongly opened the pipe would return and fail
  // the check below instead of hanging the run.
  const int bothEnds = ::open("pipe.mid", O_RDWR | O_NONBLOCK);  // so that no open of it waits
  ASSERT_GE(bothEnds, 0);
  fs::create_symlink(dir_ / "Drivers" / "Spin.IMC", dir_ / "link.imc");
  EXPECT_EQ(OpenForReading("pipe.mid"), nullptr);
  EXPECT_EQ(OpenForReading("/dev/zero"), nullptr);
  EXPECT_FALSE(FileExists("pipe.mid"));
  EXPECT_EQ(Contents("link.imc"), "title");
  ::close(bothEnds);
}

TEST_F(FilesTest, ReplacingWriteKeepsTheOldFileWhenItCannotWrite) {
  const std::string data = "new bytes";
  ASSERT_TRUE(WriteFileReplacing("drivers\\spin.imc", data.data(), data.size()));
  EXPECT_EQ(Contents("drivers\\spin.imc"), data);
  EXPECT_FALSE(WriteFileReplacing("nofolder\\mix.mid", data.data(), data.size()));
  // One entry shows that the lower-case name replaced Spin.IMC instead of adding a second file
  // beside it, and that no temporary file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Drivers"), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, CurrentDirectoryTakesSystemNames) {
  EXPECT_TRUE(SetCurrentDirectoryName("DRIVERS\\"));
  // The temporary folder may be reached through a link, while the current directory is reported
  // resolved, hence canonical.
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_ / "Drivers"));
  EXPECT_FALSE(SetCurrentDirectoryName("missing\\"));
  EXPECT_EQ(GetCurrentDrive(), 3);
  EXPECT_TRUE(SetCurrentDrive(3));
  EXPECT_FALSE(SetCurrentDrive(4));
}

// The bytes 0x80 and 0x99 are the euro and trade mark signs in Windows-1252 but control codes in
// Latin-1, so widening bytes to code points would fail here. One input byte grows to two or three.
TEST(Text, Cp1252RoundTripAndUnknownCharacters) {
  const std::string cp = "caf\xE9 \x80 \x99";
  EXPECT_EQ(Cp1252ToUtf8(cp), "caf\xC3\xA9 \xE2\x82\xAC \xE2\x84\xA2");
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(cp)), cp);
  // The three bytes of one character give one question mark, not three.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD!"), "?!");  // no such character in the code page
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");            // a cut sequence
}

// Shown text is valid UTF-8 whatever the program's bytes hold: a well-formed host name
// shows as it came, a name that never was UTF-8 or file text that merely looks quoted
// shows U+FFFD.
TEST(Text, ShownTextIsAlwaysValidUtf8) {
  EXPECT_EQ(Cp1252ToUtf8(NameFromHostPath("/tmp/\xE6\xB7\xB7.mid")), "/tmp/\xE6\xB7\xB7.mid");
  // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
  EXPECT_EQ(Cp1252ToUtf8(NameFromHostPath("/tmp/a\xFF" "b")), "/tmp/a\xEF\xBF\xBD" "b");
  // 0x01 and the byte after it become a single U+FFFD, and the rest of the text is kept.
  EXPECT_EQ(Cp1252ToUtf8("\x01\x80name"), "\xEF\xBF\xBDname");
}

// Host names the code page cannot spell come back from the program's name byte for byte.
struct HostName {
  const char* label;
  std::string host;
};

// Test output shows the label instead of raw bytes. The lookup goes by the argument's type, so
// this must stay in the namespace of HostName.
void PrintTo(const HostName& c, std::ostream* out) { *out << c.label; }

class HostNames : public ::testing::TestWithParam<HostName> {};

TEST_P(HostNames, RoundTripThroughTheProgramsName) {
  const std::string& host = GetParam().host;
  const std::string name = NameFromHostPath(host);
  EXPECT_EQ(HostSpelling(name), host);
  EXPECT_EQ(HostPath(name), host);
  // A question mark is what Utf8ToCp1252 puts for a character it cannot spell; here it would mean
  // the host's bytes were lost.
  EXPECT_EQ(name.find('?'), std::string::npos);
}

// Three rows are not valid UTF-8: 0xFF never occurs in it, E6 B7 lacks its third byte, and C0 AF
// is a forbidden long form of "/" that must not turn into a separator. The last row mixes
// characters the code page has with one it lacks.
INSTANTIATE_TEST_SUITE_P(
    Text, HostNames,
    ::testing::Values(HostName{"Chinese", "/tmp/\xE6\xB7\xB7\xE9\x9F\xB3/mix.mid"},
                      HostName{"Emoji", "/tmp/\xF0\x9F\x8E\xB5.mid"},
                      HostName{"Greek", "/tmp/\xCE\xBC\xCE\xAF\xCE\xBE"},
                      HostName{"LoneByte", "/tmp/a\xFF" "b"},
                      HostName{"CutSequence", "/tmp/a\xE6\xB7"},
                      HostName{"OverlongSlash", "/tmp/a\xC0\xAF" "b"},
                      HostName{"ControlByte", "/tmp/a\x01" "b"},
                      HostName{"MixedWithCodePage", "/tmp/caf\xC3\xA9-\xE2\x82\xAC-\xE6\xB7\xB7"}),
    [](const ::testing::TestParamInfo<HostName>& c) { return std::string(c.param.label); });

TEST(Text, HostNamesTheCodePageSpellsStayWindows1252) {
  EXPECT_EQ(NameFromHostPath("/tmp/caf\xC3\xA9 \xE2\x82\xAC"), "/tmp/caf\xE9 \x80");
  EXPECT_EQ(Utf8ToCp1252("\xE6\xB7\xB7"), "?");  // screen text still shows what it cannot spell so
  // One each for a, the two-, three- and four-byte characters and the stray 0xFF, which counts as
  // one.
  EXPECT_EQ(Utf8Length("a\xC3\xA9\xE6\xB7\xB7\xF0\x9F\x8E\xB5\xFF"), 5u);
}

TEST_F(FilesTest, FoldersAndFilesOutsideTheCodePageWork) {
  const fs::path folder = dir_ / "\xE6\xB7\xB7\xE9\x9F\xB3";
  fs::create_directories(folder / "Songs");
  std::ofstream(folder / "Songs" / "a.sng") << "song";
  ASSERT_TRUE(SetCurrentDirectoryName(NameFromHostPath(folder.string())));
  const std::string here = GetCurrentDirectoryName();
  EXPECT_EQ(Contents("songs\\a.sng"), "song");  // a later relative load
  ASSERT_TRUE(SetCurrentDirectoryName(NameFromHostPath(dir_.string())));
  ASSERT_TRUE(SetCurrentDirectoryName(here));  // the restore after a dialog
  EXPECT_EQ(fs::current_path(), fs::canonical(folder));
  // CE BC is the Greek mu, U+03BC, a different character from the micro sign U+00B5 that the code
  // page has. Spelling one as the other would create a file under another name.
  const std::string saved = NameFromHostPath((folder / "\xCE\xBC.mid").string());
  ASSERT_TRUE(WriteFileReplacing(saved, "mix", 3));
  EXPECT_TRUE(fs::exists(folder / "\xCE\xBC.mid"));  // exactly the chosen name
  EXPECT_EQ(Contents(saved), "mix");
}

struct TypedName {
  const char* label;
  const char* typed;  // in the test's folder, where "take" exists without an extension
  const char* pattern;
  // Decides whether an existing file without an extension is accepted as typed: only when opening.
  bool save;
  const char* chosen;
};

void PrintTo(const TypedName& c, std::ostream* out) { *out << c.label; }

// Uses WithParamInterface because TestWithParam would bring in a second ::testing::Test base
// beside the one of FilesTest.
class FilterExtension : public FilesTest, public ::testing::WithParamInterface<TypedName> {};

TEST_P(FilterExtension, ANameWithoutOneGetsTheSelectedFiltersExtension) {
  std::ofstream(dir_ / "take") << "no extension";
  const TypedName& c = GetParam();
  EXPECT_EQ(WithFilterExtension((dir_ / c.typed).string(), {"Files", c.pattern}, c.save), (dir_ / c.chosen).string());
}

// With "take" on disk, opening "take" keeps the name but saving gives "take.mid". A dot in a
// folder's name is no extension, so "v1.2/mix" still gets one, while "*.*" and a list of patterns
// add nothing.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, FilterExtension,
    ::testing::Values(TypedName{"SaveBare", "mix", "*.mid", true, "mix.mid"},
                      TypedName{"SaveSpacedPattern", "mix", " *.mid ", true, "mix.mid"},
                      TypedName{"SaveWithExtension", "mix.MID", "*.mid", true, "mix.MID"},
                      TypedName{"SaveOtherExtension", "mix.txt", "*.mid", true, "mix.txt"},
                      TypedName{"SaveInAFolderWithADot", "v1.2/mix", "*.mid", true, "v1.2/mix.mid"},
                      TypedName{"SaveOverABareFile", "take", "*.mid", true, "take.mid"},
                      TypedName{"AllFilesAddsNothing", "mix", "*.*", true, "mix"},
                      TypedName{"PatternListAddsNothing", "mix", "*.mid;*.midi", true, "mix"},
                      TypedName{"OpenFindsTheBareFile", "take", "*.mid", false, "take"},
                      TypedName{"OpenMissingGetsIt", "mix", "*.mid", false, "mix.mid"}),
    [](const ::testing::TestParamInfo<TypedName>& c) { return std::string(c.param.label); });

// A name may be a VK_ constant, a letter in either case or a decimal code. Trailing characters
// spoil the whole number: "12x" gives -1, not 12.
TEST(VirtualKeys, NamesLettersAndNumbers) {
  EXPECT_EQ(VirtualKeyFromName("VK_RETURN"), 13);
  EXPECT_EQ(VirtualKeyFromName("i"), 'I');
  EXPECT_EQ(VirtualKeyFromName("190"), 190);
  EXPECT_EQ(VirtualKeyFromName("VK_NOPE"), -1);
  EXPECT_EQ(VirtualKeyFromName("12x"), -1);
  EXPECT_EQ(VirtualKeyName(VK_NUMPAD5), "VK_NUMPAD5");
  EXPECT_EQ(VirtualKeyName('Q'), "Q");
}

}  // namespace
