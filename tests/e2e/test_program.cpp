// The program itself, started as a person or a script would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
  int exitCode = -1;
  std::vector<std::string> transcript;
};

ProgramRun RunProgram(const fs::path& dir, const std::string& extra = "") {
  const std::string program = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
  const fs::path transcript = dir / "transcript.jsonl";
  std::string command = "cd '" + dir.string() + "' && '" + program + "' --headless --transcript '" +
                        transcript.string() + "' " + extra + " 2>/dev/null";
  ProgramRun run;
  int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) run.transcript.push_back(line);
  return run;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dubrel-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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
  EXPECT_EQ(run.transcript[0],
            "{\"t\":0,\"caption\":\"Dubrel95 Version 2.15 (Zeph)\",\"text\":\"Can't Find Title File\","
            "\"buttons\":\"OK\",\"answer\":\"OK\"}");
}

TEST_F(ProgramTest, ABadScriptIsRefusedBeforeStartUp) {
  std::ofstream(dir_ / "bad.script") << "at 10 keydown VK_NOPE\n";
  ProgramRun run = RunProgram(dir_, "--script bad.script");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.transcript.empty());
}

TEST_F(ProgramTest, TheResamplerIsChosenByName) {
  EXPECT_EQ(RunProgram(dir_, "--resampler cubic").exitCode, 2);
  const ProgramRun linear = RunProgram(dir_, "--resampler linear");
  EXPECT_EQ(linear.exitCode, 0);
  EXPECT_EQ(linear.transcript.size(), 1u) << "it starts as without the option";
}

TEST_F(ProgramTest, DataFolderIsWhereTheTitleIsLookedFor) {
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "answers.script") << "soundcard nodriver\nanswer No\n";
  ProgramRun run = RunProgram(dir_, "--data elsewhere --script answers.script");
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.transcript.size(), 1u);  // No to the sound-card question ends before the title
  EXPECT_NE(run.transcript[0].find("DSERR_NODRIVER"), std::string::npos);
}

}  // namespace
