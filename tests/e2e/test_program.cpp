// The program itself, started as a person or a script would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/Command.h"
#include "tests/support/DataFolder.h"

namespace fs = std::filesystem;

namespace {

// What one run left behind. An exitCode of -1 means the command did not exit by itself, and an
// empty transcript means that the file was missing or had no lines.
struct ProgramRun {
  int exitCode = -1;
  std::vector<std::string> transcript;
};

const std::string kProgram = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";

// Runs the program through the shell with `dir` as its current folder, so relative names in
// `extra` resolve there. `extra` is pasted in unquoted and may hold several options; a value with
// a blank must bring its own single quotes. The paths are wrapped in single quotes here, so they
// must not contain one.
ProgramRun RunProgram(const fs::path& dir, const std::string& extra = "", const std::string& program = kProgram) {
  const fs::path transcript = dir / "transcript.jsonl";
  std::string command = "cd '" + dir.string() + "' && '" + program + "' --headless --transcript '" +
                        transcript.string() + "' " + extra + " 2>/dev/null";
  ProgramRun run;
  int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, and WEXITSTATUS only has a meaning after
  // a normal exit. A run killed by a signal becomes -1, which matches none of the expected codes.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // If the transcript was never created the stream fails to open, the loop does not run and the
  // vector stays empty; the refusal tests rely on this instead of an error.
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) run.transcript.push_back(line);
  return run;
}

// Gives each test its own folder under the temp directory, named after the test so that tests run
// side by side do not share files. The name of a parameterized test contains a slash, which makes
// its folder a nested one and needs create_directories.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dubrel-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that died before TearDown may have left files here, and a leftover title would change
    // what the program finds.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ProgramTest, InAnEmptyFolderItSaysTheTitleFileIsMissing) {
  ProgramRun run = RunProgram(dir_);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.transcript.size(), 1u);
  // The whole line is compared, so the order of the fields, their spelling and the time 0 are all
  // fixed by this test.
  EXPECT_EQ(run.transcript[0],
            "{\"t\":0,\"caption\":\"Dubrel95 Version 2.15 (Zeph)\",\"text\":\"Can't Find Title File\","
            "\"buttons\":\"OK\",\"answer\":\"OK\"}");
}

TEST_F(ProgramTest, ABadScriptIsRefusedBeforeStartUp) {
  // The temporary stream is destroyed at the end of the statement, which writes the file out
  // before the program reads it.
  std::ofstream(dir_ / "bad.script") << "at 10 keydown VK_NOPE\n";
  ProgramRun run = RunProgram(dir_, "--script bad.script");
  EXPECT_EQ(run.exitCode, 2);
  // A program that had started in this empty folder would have recorded the missing title, so no
  // lines means it never got that far.
  EXPECT_TRUE(run.transcript.empty());
}

TEST_F(ProgramTest, TheResamplerIsChosenByName) {
  EXPECT_EQ(RunProgram(dir_, "--resampler cubic").exitCode, 2);
  const ProgramRun linear = RunProgram(dir_, "--resampler linear");
  EXPECT_EQ(linear.exitCode, 0);
  // The one line is the box about the missing title, as in the empty folder without options.
  EXPECT_EQ(linear.transcript.size(), 1u) << "it starts as without the option";
}

TEST_F(ProgramTest, TheSoundBufferIsOneOfItsChoices) {
  // "256x" checks that leading digits are not enough, and the quoted '' reaches the program as an
  // empty argument instead of vanishing in the shell.
  for (const char* refused : {"--sound-buffer 300", "--sound-buffer 8192", "--sound-buffer 256x", "--sound-buffer ''"}) {
    EXPECT_EQ(RunProgram(dir_, refused).exitCode, 2) << refused;
  }
  const ProgramRun chosen = RunProgram(dir_, "--sound-buffer 1024");
  EXPECT_EQ(chosen.exitCode, 0);
  EXPECT_EQ(chosen.transcript.size(), 1u) << "it starts as without the option";
}

TEST_F(ProgramTest, DataFolderIsWhereTheTitleIsLookedFor) {
  fs::create_directories(dir_ / "elsewhere");
  // The script lies in the start folder, not in "elsewhere", so its relative name must still
  // resolve there when --data names another folder.
  std::ofstream(dir_ / "answers.script") << "soundcard nodriver\nanswer No\n";
  ProgramRun run = RunProgram(dir_, "--data elsewhere --script answers.script");
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.transcript.size(), 1u);  // No to the sound-card question ends before the title
  EXPECT_NE(run.transcript[0].find("DSERR_NODRIVER"), std::string::npos);
}

// A folder the code page cannot spell holds the title: named with --data, or the folder
// of the program started with an argument (which makes the program's folder current);
// so does a program folder with a blank in its name.
TEST_F(ProgramTest, AFolderOutsideTheCodePageOrWithABlankHoldsTheTitle) {
  const std::vector<uint8_t> title = apptest::TitleFileBytes(1);
  // Makes a data folder with the title in drivers and a link to the program beside it. Started
  // through the link, the program must take the link's folder as its own, or it would miss the
  // title.
  const auto titleFolder = [&](const fs::path& data) {
    fs::create_directories(data / "drivers");
    std::ofstream(data / "drivers" / "spin.imc", std::ios::binary)
        .write(reinterpret_cast<const char*>(title.data()), static_cast<std::streamsize>(title.size()));
    fs::create_symlink(kProgram, data / "dubrel");
    return data;
  };
  const fs::path data = titleFolder(dir_ / "\xE6\x95\xB0\xE6\x8D\xAE");
  const fs::path blank = titleFolder(dir_ / "my dubrel");
  std::ofstream(dir_ / "look.script") << "at 200 screenshot shown\nat 300 close\n";
  // Absolute paths, because argument text such as "start" changes the current folder.
  const std::string options = "--script '" + (dir_ / "look.script").string() + "' --screenshot-dir '" + dir_.string() + "'";
  const struct {
    const char* label;
    std::string program, extra;
  } starts[] = {{"--data", kProgram, "--data '" + data.string() + "' " + options},
                {"program folder", (data / "dubrel").string(), options + " start"},
                {"program folder with a blank", (blank / "dubrel").string(), options + " start now"}};
  for (const auto& start : starts) {
    // The picture of an earlier start would otherwise satisfy the check below.
    fs::remove(dir_ / "shown.png");
    const ProgramRun run = RunProgram(dir_, start.extra, start.program);
    EXPECT_EQ(run.exitCode, 0) << start.label;
    EXPECT_TRUE(run.transcript.empty()) << start.label << ": " << (run.transcript.empty() ? "" : run.transcript[0]);
    EXPECT_TRUE(fs::exists(dir_ / "shown.png")) << start.label << ": the title screen ran";
  }
}

// Words that are no option are the program's argument text, which makes the program's
// own folder current: there is no title beside the program, so it is not found.
TEST_F(ProgramTest, ArgumentTextStillReachesTheProgram) {
  fs::create_directories(dir_ / "drivers");
  const std::vector<uint8_t> title = apptest::TitleFileBytes(1);
  std::ofstream(dir_ / "drivers/spin.imc", std::ios::binary).write(reinterpret_cast<const char*>(title.data()), std::streamsize(title.size()));
  const std::string missing = "Can't Find Title File";
  // The control run: with the current folder unchanged the title is found, so a missing title
  // below comes from the words alone.
  const ProgramRun plain = RunProgram(dir_);
  EXPECT_TRUE(std::none_of(plain.transcript.begin(), plain.transcript.end(),
                           [&](const std::string& line) { return line.find(missing) != std::string::npos; }));
  // After "--" the parser takes "-x" as plain text, where it would otherwise be refused as an
  // unknown option.
  for (const char* words : {"anything", "-- -x"}) {
    ProgramRun run = RunProgram(dir_, words);
    EXPECT_EQ(run.exitCode, 0) << words;
    ASSERT_FALSE(run.transcript.empty()) << words;
    EXPECT_NE(run.transcript[0].find(missing), std::string::npos) << words << ": " << run.transcript[0];
  }
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores; `says` is a piece of text the output must contain.
struct CommandLineCase {
  const char* name;
  const char* args;
  int exitCode;
  const char* says;
};

const CommandLineCase CommandLines[] = {
    {"HelpListsTheOptions", "--help", 0, "--screenshot-dir DIR"},
    {"ShortHelp", "-h", 0, "--audio-out FILE.wav"},
    {"Version", "--version", 0, "Dubrel95 Version 2.15 (Zeph)"},
    {"UnknownOptionIsNamed", "--headless --bogus", 2, "dubrel: The following argument was not expected: --bogus"},
    {"OptionWithoutItsValue", "--headless --data", 2, "dubrel: --data: 1 required TEXT missing"},
    {"SizeThatIsNoSize", "--headless --size 640by480", 2, "dubrel: --size: takes WxH"},
    {"SizeWithTrailingText", "--headless --size 640x480x2", 2, "dubrel: --size: takes WxH"},
    {"MissingScript", "--headless --script none.script", 2, "dubrel: --script: File does not exist: none.script"},
    {"ScriptThatIsAFolder", "--headless --script .", 2, "dubrel: --script: File is actually a directory: ."},
};

class ProgramCommandLine : public ProgramTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Help and version print on stdout and end at once; a bad command line is said in one
// line and nothing starts (no transcript is written).
TEST_P(ProgramCommandLine, AnswersWithoutStarting) {
  const CommandLineCase& c = GetParam();
  const std::string program = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
  // Unlike RunProgram this keeps the output, since the messages are what is checked. --transcript
  // comes before each row's arguments, so a start by mistake would show as t.jsonl.
  const apptest::CommandRun run =
      apptest::RunCommand("cd '" + dir_.string() + "' && '" + program + "' --transcript t.jsonl " + c.args, 60);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
  EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir_ / "t.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramCommandLine, ::testing::ValuesIn(CommandLines),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
