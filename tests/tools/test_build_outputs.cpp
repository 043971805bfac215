// Where the build writes: one file per path, never over the title file, and all or
// nothing: a build that fails leaves the output folder as it was.
#include <sys/stat.h>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

struct Clash {
  const char* name;
  const char* file;  // the song entry's file, as TOML writes it
  const char* says;
};

// The program finds its files ignoring case, so case makes no other file.
const Clash Clashes[] = {
    {"TheTitleFile", "drivers\\\\spin.imc", "would overwrite the title file"},
    {"TheTitleFileInOtherCase", "DRIVERS\\\\Spin.IMC", "would overwrite the title file"},
    {"TheTitlesFolder", "drivers", "would overwrite the title file"},
    {"InsideTheTitleFile", "drivers\\\\spin.imc\\\\a.sng", "would overwrite the title file"},
};

class SongPath : public BuildFolder, public ::testing::WithParamInterface<Clash> {};

TEST_P(SongPath, ThatClashesIsAnErrorAtItsEntry) {
  Replace(title, "file = \"songs\\\\small.sng\"", std::string("file = \"") + GetParam().file + "\"");
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("title.toml:7: song[0].file: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(GetParam().says), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder / "out"));
}

INSTANTIATE_TEST_SUITE_P(OverTheTitle, SongPath, ::testing::ValuesIn(Clashes),
                         [](const ::testing::TestParamInfo<Clash>& p) { return std::string(p.param.name); });

// A second entry for the same song manifest, written at `file`.
void AddSong(std::vector<std::string>& title, const std::string& file) {
  for (const std::string& line : {std::string("[[song]]"), "file = \"" + file + "\"", std::string("rect = [0, 40, 100, 70]"),
                                  std::string("manifest = \"song.toml\"")}) {
    title.push_back(line);
  }
}

TEST_F(BuildFolder, TwoSongsAtOnePathAreAnError) {
  for (const char* other : {"SONGS\\\\Small.sng", "songs"}) {
    title = TitleLines();
    AddSong(title, other);
    const ToolRun run = Build();
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("title.toml:12: song[1].file: "), std::string::npos) << other << "\n" << run.out;
    EXPECT_NE(run.out.find("song[0]"), std::string::npos) << run.out;
  }
  title = TitleLines();
  AddSong(title, "songs\\\\other.sng");
  EXPECT_EQ(Build().exitCode, 0);
}

// The song's place is taken by a folder: the title is written first in the list, yet the
// old title stays, and no temporary file or new folder is left.
TEST_F(BuildFolder, AFailedWriteLeavesTheFolderAsItWas) {
  WriteFile(folder / "out/drivers/spin.imc", {'o', 'l', 'd'});
  fs::create_directories(folder / "out/songs/small.sng");
  const std::vector<std::string> before = Listing(folder / "out");
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("cannot write out/songs/small.sng: a folder stands there"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("nothing written"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(folder / "out/drivers/spin.imc"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(folder / "out"), before);
}

// A file-size limit stands for a disk that fills up while the title is written: the build
// says so and takes back its temporary file and the folders it made.
TEST_F(BuildFolder, AFileSizeLimitLeavesTheFolderAsItWas) {
  WriteFile(folder / "out/songs/small.sng", {'o', 'l', 'd'});
  WriteManifests();
  const std::vector<std::string> before = Listing(folder / "out");
  const ToolRun run = apptest::RunCommand(
      "cd '" + folder.string() + "' && ulimit -f 1 && " + DUBREL_TOOL_PATH + " build title.toml -o out", 60);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find(": File too large"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("nothing written"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(folder / "out/songs/small.sng"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(folder / "out"), before);
}

TEST_F(BuildFolder, AFolderThatCannotBeMadeLeavesNothingBehind) {
  WriteFile(folder / "out/songs", {'x'});  // a file where the songs' folder must go
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(Listing(folder / "out"), std::vector<std::string>{"songs"}) << "the title's folder is taken back";
}

TEST_F(BuildFolder, ABuildReplacesTheOldFilesAndLeavesNoTemporaryFile) {
  WriteFile(folder / "out/drivers/spin.imc", {'o', 'l', 'd'});
  ASSERT_EQ(Build().exitCode, 0);
  EXPECT_EQ(Listing(folder / "out"),
            (std::vector<std::string>{"drivers", "drivers/spin.imc", "songs", "songs/small.sng"}));
  EXPECT_GT(fs::file_size(folder / "out/drivers/spin.imc"), 3u);
  struct stat status {};
  ASSERT_EQ(::stat((folder / "out/songs/small.sng").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u) << "an ordinary file, not the temporary file's owner-only mode";
}

}  // namespace
}  // namespace buildtest
