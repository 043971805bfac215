// A session script named on the command line that is no regular file of sane size: the
// program and the tool's render verb refuse it at once with one line naming it, and end
// with code 2, instead of reading a device for ever or waiting on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/DataFolder.h"

namespace fs = std::filesystem;

namespace {

struct CommandRun {
  int exitCode = -1;
  std::vector<std::string> errorLines;
};

// `timeout` turns a regression (an endless read) into a failure rather than a hang.
CommandRun RunCommand(const std::string& command, const fs::path& errors) {
  const int status = std::system(("timeout 20 " + command + " 2>'" + errors.string() + "'").c_str());
  CommandRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errors);
  for (std::string line; std::getline(in, line);) run.errorLines.push_back(line);
  return run;
}

// A command line that reads the script at the path given.
struct Reader {
  const char* name;
  std::string (*command)(const std::string& script);
};

void PrintTo(const Reader& r, std::ostream* out) { *out << r.name; }

const Reader kReaders[] = {
    {"Program",
     [](const std::string& script) {
       return "'" + std::string(DUBREL_BINARY_DIR) + "/app/dubrel' --headless --script '" + script + "'";
     }},
    {"RenderVerb",
     [](const std::string& script) {
       return std::string(DUBREL_TOOL_PATH) + " render songs/song0.sng --script '" + script + "' -o out.wav";
     }},
};

class ScriptFileRefusal : public ::testing::TestWithParam<Reader> {
 protected:
  void SetUp() override {
    fifo_ = data_.Path() / "script.fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    fs::create_directories(data_.Path() / "folder.script");
  }
  apptest::DataFolder data_{1};
  fs::path fifo_;
};

TEST_P(ScriptFileRefusal, EndsWithOneLineNamingTheScriptAndWhy) {
  const struct {
    std::string script;
    const char* why;
  } refusals[] = {{"/dev/zero", ": is a device, not a file"},
                  {(data_.Path() / "folder.script").string(), "is actually a directory"},
                  {fifo_.string(), ": is a FIFO, not a file"}};
  for (const auto& r : refusals) {
    const CommandRun run = RunCommand(GetParam().command(r.script), data_.Path() / "errors.txt");
    EXPECT_EQ(run.exitCode, 2) << r.script;
    ASSERT_EQ(run.errorLines.size(), 1u) << r.script;
    EXPECT_NE(run.errorLines[0].find(r.script), std::string::npos) << run.errorLines[0];
    EXPECT_NE(run.errorLines[0].find(r.why), std::string::npos) << run.errorLines[0];
  }
  EXPECT_FALSE(fs::exists(data_.Path() / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Readers, ScriptFileRefusal, testing::ValuesIn(kReaders),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
