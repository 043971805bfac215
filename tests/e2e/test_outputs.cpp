// Every output named on a command line is checked: one that cannot be written is said in
// one line naming its path, with a non-zero exit, before any work where that can be
// known (exit 2) and at the first failed write otherwise (exit 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/Command.h"
#include "tests/support/DataFolder.h"

namespace fs = std::filesystem;

namespace {

// Picks the first song, plays three seconds of it and shows the about box.
constexpr const char* PlayingSession =
    "at 5 screenshot title\n"
    "at 10 keyup VK_RETURN\n"
    "at 20 keydown VK_RETURN\n"
    "at 3000 keyup VK_ESCAPE\n"
    "at 3500 keyup Y\n";

struct NamedOutput {
  const char* name;
  const char* command;  // {dubrel} and {tool} are the programs; {dir} the data folder
  int exitCode;
  const char* says;     // the one line on stderr, {dir} standing for the folder
};

std::string Expand(std::string text, const fs::path& dir) {
  const std::pair<std::string, std::string> names[] = {
      {"{dubrel}", std::string(DUBREL_BINARY_DIR) + "/app/dubrel --headless --script session.script"},
      {"{tool}", DUBREL_TOOL_PATH},
      {"{dir}", dir.string()},
  };
  for (const auto& [name, value] : names) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  }
  return text;
}

const NamedOutput Outputs[] = {
    {"AudioOutInAMissingFolder", "{dubrel} --transcript t.jsonl --audio-out none/a.wav", 2,
     "dubrel: cannot write {dir}/none/a.wav: No such file or directory"},
    {"TranscriptIsAFolder", "{dubrel} --transcript folder", 2, "dubrel: cannot write {dir}/folder: it is a folder"},
    {"ScreenshotDirUnderAFile", "{dubrel} --transcript t.jsonl --screenshot-dir file.txt/shots", 2,
     "dubrel: cannot write {dir}/file.txt/shots: Not a directory"},
    {"AudioOutOnAFullDisk", "{dubrel} --audio-out /dev/full", 1, "dubrel: cannot write /dev/full: No space left on device"},
    {"TranscriptOnAFullDisk", "{dubrel} --transcript /dev/full", 1, "dubrel: cannot write /dev/full: No space left on device"},
    {"ScreenshotThatCannotBeWritten", "{dubrel} --screenshot-dir folder", 1, "dubrel: cannot write {dir}/folder/title.png: Is a directory"},
    {"RenderIntoAMissingFolder", "{tool} render songs/song0.sng -o none/a.wav", 2,
     "dubrel-tool render: cannot write none/a.wav: No such file or directory"},
    {"RenderIntoAFolder", "{tool} render songs/song0.sng -o folder", 2, "dubrel-tool render: cannot write folder: it is a folder"},
    {"RenderOnAFullDisk", "{tool} render songs/song0.sng -o /dev/full", 1,
     "dubrel-tool render: cannot write /dev/full: No space left on device"},
    {"RenderAFolderAsScript", "{tool} render songs/song0.sng --script folder -o a.wav", 2,
     "dubrel-tool render: --script: File is actually a directory: folder"},
    {"RenderOverItsSong", "{tool} render songs/song0.sng -o ./songs/song0.sng", 2,
     "dubrel-tool render: -o ./songs/song0.sng is the input songs/song0.sng"},
    {"RenderOverItsScript", "{tool} render songs/song0.sng --script session.script -o session.script", 2,
     "dubrel-tool render: -o session.script is the input session.script"},
    {"RenderAMissingMix", "{tool} render songs/song0.sng --mix none.mid -o a.wav", 2,
     "dubrel-tool render: --mix: cannot read none.mid: No such file or directory"},
};

class NamedOutputTest : public ::testing::TestWithParam<NamedOutput> {
 protected:
  void SetUp() override {
    std::ofstream(data_.Path() / "session.script") << PlayingSession;
    std::ofstream(data_.Path() / "file.txt") << "a file\n";
    fs::create_directories(data_.Path() / "folder" / "title.png");  // no screenshot can take its name
  }
  apptest::DataFolder data_{1};
};

TEST_P(NamedOutputTest, ThatCannotBeWrittenEndsTheRunNamingIt) {
  const NamedOutput& c = GetParam();
  const apptest::CommandRun run = apptest::RunCommand("cd '" + data_.Path().string() + "' && " + Expand(c.command, data_.Path()), 120);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
  EXPECT_NE(run.out.find(Expand(c.says, data_.Path())), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("peak "), std::string::npos) << "no level is reported for a render that failed";
  if (c.exitCode == 2) {  // refused before start-up: nothing was made, nothing read was touched
    EXPECT_FALSE(fs::exists(data_.Path() / "t.jsonl"));
    EXPECT_FALSE(fs::exists(data_.Path() / "a.wav"));
    EXPECT_EQ(fs::file_size(data_.Path() / "session.script"), std::string(PlayingSession).size());
    EXPECT_GT(fs::file_size(data_.SongPath(0)), 1000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, NamedOutputTest, ::testing::ValuesIn(Outputs),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
