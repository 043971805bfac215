// Reading a session script named on a command line: only a regular file of sane size is
// read, and whatever else the name leads to is refused at once with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/backends/headless/SessionScript.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ScriptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dubrel-script-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A file of `size` bytes, all but the first line a hole that reads as zeros.
  std::string Sized(const std::string& name, uintmax_t size) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "at 10 close\n";
    fs::resize_file(p, size);
    return p.string();
  }
  fs::path dir_;
};

TEST_F(ScriptFileTest, ARegularFileUpToTheBoundIsReadWhole) {
  std::string text, reason;
  ASSERT_TRUE(ReadSessionScriptFile(Sized("small.script", 12), text, &reason)) << reason;
  EXPECT_EQ(text, "at 10 close\n");
  ASSERT_TRUE(ReadSessionScriptFile(Sized("largest.script", kMaxSessionScriptBytes), text, &reason)) << reason;
  EXPECT_EQ(text.size(), kMaxSessionScriptBytes);
  EXPECT_TRUE(ReadSessionScriptFile(Sized("empty.script", 0), text));
  EXPECT_TRUE(text.empty());
}

TEST_F(ScriptFileTest, WhatIsNotARegularFileOfSaneSizeIsRefused) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> rows[] = {
      {"/dev/zero", "is a device, not a file"},
      {dir_.string(), "is a folder, not a file"},
      {fifo, "is a FIFO, not a file"},  // no writer: opening must not wait for one
      {Sized("long.script", kMaxSessionScriptBytes + 1),
       "is 16777217 bytes, more than the 16777216 bytes a session script can have"},
      {(dir_ / "missing.script").string(), "does not exist"},
  };
  for (const auto& [path, why] : rows) {
    std::string text = "kept", reason;
    EXPECT_FALSE(ReadSessionScriptFile(path, text, &reason)) << path;
    EXPECT_EQ(reason, why) << path;
    EXPECT_EQ(text, "kept") << path;
  }
}

}  // namespace
