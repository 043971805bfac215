// Every output named on a command line is checked: one that cannot be written is said in
// one line naming its path, with a non-zero exit, before any work where that can be
// known (exit 2) and at the first failed write otherwise (exit 1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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
  const char* command;  // {dubrel}, {desktop} and {tool} are the programs; {dir} the data folder
  int exitCode;
  const char* says;     // the one line on stderr, {dir} standing for the folder
};

std::string Expand(std::string text, const fs::path& dir) {
  const std::pair<std::string, std::string> names[] = {
      {"{dubrel}", std::string(DUBREL_BINARY_DIR) + "/app/dubrel --headless --script session.script"},
      {"{tool}", DUBREL_TOOL_PATH},
      // The desktop program where no display can be reached: it records its one box and ends.
      {"{desktop}", "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR={dir} SDL_AUDIODRIVER=dummy " +
                        std::string(DUBREL_BINARY_DIR) + "/app/dubrel"},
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
    {"DesktopTranscriptOnAFullDisk", "{desktop} --transcript /dev/full", 1,
     "dubrel: cannot write /dev/full: No space left on device"},
    {"TranscriptOnAFullDisk", "{dubrel} --transcript /dev/full", 1, "dubrel: cannot write /dev/full: No space left on device"},
    // The file-size limit stands for a disk that fills up: told as a failed write, not an end by a signal.
    {"AudioOutPastTheFileSizeLimit", "ulimit -f 64 && {dubrel} --screenshot-dir shots --audio-out a.wav", 1,
     "dubrel: cannot write {dir}/a.wav: File too large"},
    {"RenderPastTheFileSizeLimit", "ulimit -f 64 && {tool} render songs/song0.sng -o a.wav", 1,
     "dubrel-tool render: cannot write a.wav: File too large"},
    {"ScreenshotThatCannotBeWritten", "{dubrel} --screenshot-dir folder", 1, "dubrel: cannot write {dir}/folder/title.png: Is a directory"},
    {"RenderIntoAMissingFolder", "{tool} render songs/song0.sng -o none/a.wav", 2,
     "dubrel-tool render: cannot write none/a.wav: No such file or directory"},
    {"RenderIntoAFolder", "{tool} render songs/song0.sng -o folder", 2, "dubrel-tool render: cannot write folder: it is a folder"},
    {"RenderOnAFullDisk", "{tool} render songs/song0.sng -o /dev/full", 1,
     "dubrel-tool render: cannot write /dev/full: No space left on device"},
    {"RenderStemsUnderAFile", "{tool} render songs/song0.sng --stems file.txt/stems -o a.wav", 2,
     "dubrel-tool render: cannot write file.txt/stems: Not a directory"},
    // What a verb prints is an output too.
    {"InspectOntoAFullDisk", "{tool} inspect songs/song0.sng > /dev/full", 1,
     "dubrel-tool: cannot write the standard output: No space left on device"},
    {"HelpOntoAFullDisk", "{dubrel} --help > /dev/full", 1, "dubrel: cannot write the standard output: No space left on device"},
    {"LevelLineOntoAFullDisk", "{tool} render songs/song0.sng -o a.wav > /dev/full", 1,
     "dubrel-tool: cannot write the standard output: No space left on device"},
    // Two outputs of one name: only the last written would be left.
    {"RenderMixAndNotesAsOneFile", "{tool} render songs/song0.sng --notes ./a.wav -o a.wav", 2,
     "dubrel-tool render: --notes ./a.wav is the output -o a.wav"},
    {"RenderMixAsAStem", "{tool} render songs/song0.sng --stems folder -o folder/main.wav", 1,
     "dubrel-tool render: the stem folder/main.wav is the output -o folder/main.wav"},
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
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before a program reads them. The names match those in the table's commands, which run inside
  // this folder.
  void SetUp() override {
    std::ofstream(data_.Path() / "session.script") << PlayingSession;
    std::ofstream(data_.Path() / "file.txt") << "a file\n";
    fs::create_directories(data_.Path() / "folder" / "title.png");  // no screenshot can take its name
  }
  // gtest builds a new fixture for each case, so no case sees files left by another.
  apptest::DataFolder data_{1};
};

TEST_P(NamedOutputTest, ThatCannotBeWrittenEndsTheRunNamingIt) {
  const NamedOutput& c = GetParam();
  const apptest::CommandRun run = apptest::RunCommand("cd '" + data_.Path().string() + "' && " + Expand(c.command, data_.Path()), 120);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
  // Looks for the message anywhere in the output, so other lines around it do not matter.
  EXPECT_NE(run.out.find(Expand(c.says, data_.Path())), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("peak "), std::string::npos) << "no level is reported for a render that failed";
  if (c.exitCode == 2) {  // refused before start-up: nothing was made, nothing read was touched
    EXPECT_FALSE(fs::exists(data_.Path() / "t.jsonl"));
    EXPECT_FALSE(fs::exists(data_.Path() / "a.wav"));
    // Opening an output usually empties the file at once. The unchanged script size, and a song
    // still over 1000 bytes, show that the cases which name an input as output were refused before
    // that happened.
    EXPECT_EQ(fs::file_size(data_.Path() / "session.script"), std::string(PlayingSession).size());
    EXPECT_GT(fs::file_size(data_.SongPath(0)), 1000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, NamedOutputTest, ::testing::ValuesIn(Outputs),
                         [](const auto& p) { return std::string(p.param.name); });

// Permissions count for a person, not for root: as root the runs drop to nobody.
class UnprivilegedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      // Tries the switch on the harmless command `true` first. Where it does not work the tests
      // are skipped, since root could write to the folder and the expected refusal would not come.
      if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
        GTEST_SKIP() << "running as root without setpriv: cannot drop to an unprivileged user";
      }
      // The trailing space lets this go straight in front of a command. It stays empty when the
      // tests do not run as root.
      as_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    fs::permissions(data_.Path(), fs::perms::all, fs::perm_options::add);  // nobody may make t.jsonl and a.wav here
    fs::create_directories(data_.Path() / "readonly");
    // Only the write bits go. The folder can still be entered and listed, so making a file in it
    // is what fails, and the test can look inside afterwards.
    fs::permissions(data_.Path() / "readonly", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::ofstream(data_.Path() / "secret.mid") << "MThd";
    fs::permissions(data_.Path() / "secret.mid", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }
  // The prefix stands after the `cd`, so only the program itself runs as the other user. Relative
  // paths in the command are resolved in the data folder.
  apptest::CommandRun Run(const std::string& command) {
    return apptest::RunCommand("cd '" + data_.Path().string() + "' && " + as_ + Expand(command, data_.Path()), 120);
  }
  apptest::DataFolder data_{1};
  std::string as_;
};

TEST_F(UnprivilegedTest, AFolderThatCannotBeWrittenIsNamedBeforeStartUp) {
  std::ofstream(data_.Path() / "session.script") << PlayingSession;
  for (const char* command : {"{tool} render songs/song0.sng -o readonly/a.wav", "{dubrel} --audio-out readonly/a.wav",
                              "{dubrel} --screenshot-dir readonly"}) {
    const apptest::CommandRun run = Run(command);
    EXPECT_EQ(run.exitCode, 2) << command << ": " << run.out;
    // The message is checked in three pieces because the two programs begin it differently and
    // write the path differently.
    EXPECT_NE(run.out.find("cannot write "), std::string::npos) << command << ": " << run.out;
    EXPECT_NE(run.out.find("readonly"), std::string::npos) << command << ": " << run.out;
    EXPECT_NE(run.out.find(": Permission denied"), std::string::npos) << command << ": " << run.out;
  }
  // No run may leave anything behind, not even an empty file.
  EXPECT_TRUE(fs::is_empty(data_.Path() / "readonly"));
}

TEST_F(UnprivilegedTest, AFileThatCannotBeReadIsNamed) {
  // The file name is appended to each entry, so the last one ends in `--mix` to make the file that
  // option's value.
  for (const char* verb : {"smf", "inspect", "render songs/song0.sng -o a.wav --mix"}) {
    const apptest::CommandRun run = Run(std::string("{tool} ") + verb + " secret.mid");
    EXPECT_EQ(run.exitCode, 2) << verb << ": " << run.out;
    EXPECT_NE(run.out.find("cannot read secret.mid: Permission denied"), std::string::npos) << verb << ": " << run.out;
  }
}

// A render whose disk fills up part way keeps the files it would have replaced as they
// were, and leaves no part of a new one (a stem or a notes file of its own) behind.
TEST(FailedRender, LeavesTheOldOutputsAsTheyWere) {
  apptest::DataFolder data(1);
  const fs::path out = data.Path() / "out";
  fs::create_directories(out / "stems");
  std::ofstream(out / "a.wav") << "old mix";
  std::ofstream(out / "stems" / "main.wav") << "old stem";
  std::ofstream(out / "n.mid") << "old notes";
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  const std::string render = std::string(DUBREL_TOOL_PATH) + " render songs/song0.sng --stems out/stems --notes out/n.mid -o out/a.wav";
  const apptest::CommandRun run = apptest::RunCommand("cd '" + data.Path().string() + "' && ulimit -f 64 && " + render, 120);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("cannot write out/a.wav: File too large"), std::string::npos) << run.out;
  EXPECT_EQ(listing(), before);
  auto text = [](const fs::path& path) {  // the head alone, so that a WAV in its place is not printed whole
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).substr(0, 12);
  };
  EXPECT_EQ(text(out / "a.wav"), "old mix");
  EXPECT_EQ(text(out / "stems" / "main.wav"), "old stem");
  EXPECT_EQ(text(out / "n.mid"), "old notes");

  // Whole, the same render replaces them.
  ASSERT_EQ(apptest::RunCommand("cd '" + data.Path().string() + "' && " + render, 120).exitCode, 0);
  EXPECT_GT(fs::file_size(out / "a.wav"), 44u);
  EXPECT_GT(fs::file_size(out / "stems" / "main.wav"), 44u);
  EXPECT_GT(fs::file_size(out / "n.mid"), 14u);
}

// A screenshot that cannot be written ends the session naming it, and the picture an
// earlier run left under its name is kept whole. A FIFO in its place held the session
// for ever.
TEST(FailedScreenshot, EndsTheSessionAndKeepsTheOldPicture) {
  struct Case {
    const char* name;
    bool fifo;           // else an old picture
    const char* limit;   // before the program, or nothing
    const char* says;
  };
  const Case cases[] = {
      {"past the file-size limit", false, "ulimit -f 0 && ", ": File too large"},
      {"a FIFO", true, "", ": it is no plain file"},
  };
  for (const Case& c : cases) {
    apptest::DataFolder data(1);
    std::ofstream(data.Path() / "session.script") << PlayingSession;
    const fs::path picture = data.Path() / "title.png";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);
    } else {
      std::ofstream(picture) << "old picture";
    }
    const apptest::CommandRun run = apptest::RunCommand(
        "cd '" + data.Path().string() + "' && " + c.limit + Expand("{dubrel}", data.Path()), 60);
    EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.out;
    EXPECT_NE(run.out.find("cannot write ./title.png" + std::string(c.says)), std::string::npos) << c.name << ": " << run.out;
    if (!c.fifo) {
      std::ifstream in(picture);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).substr(0, 16), "old picture")
          << c.name;
    }
    for (const auto& entry : fs::directory_iterator(data.Path())) {
      EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << c.name << ": a temporary file is left";
    }
  }
}

}  // namespace
