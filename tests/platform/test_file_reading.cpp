// Reading a file from outside whole: a regular file within its bound is read, and
// whatever else a path leads to is refused at once, named by what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr FileBound kBound{1u << 20, "a test reads"};

// Unless stopped within ten seconds, opens and closes a FIFO's writing end until it is:
// a read that waits on the FIFO is let go, and fails its test rather than hanging the suite.
class FifoWatch {
 public:
  explicit FifoWatch(const std::string& fifo)
      : thread_([this, fifo] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return stopped_; })) return;
          waited_ = true;
          do {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
          } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; }));
        }) {}
  ~FifoWatch() { Stop(); }
  // Whether a reader had to be let go.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return waited_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  bool waited_ = false;
  std::thread thread_;
};

class FileReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dubrel-reading-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    fs::remove_all(dir_);
  }
  // A file of `size` bytes, all but its first line a hole that reads as zeros.
  std::string Sized(const std::string& name, uintmax_t size) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "resampler = \"linear\"\n";
    fs::resize_file(p, size);
    return p.string();
  }
  std::string Fifo() {
    const std::string fifo = (dir_ / "fifo").string();
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
  }
  std::string Socket() {
    const std::string path = (dir_ / "socket").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    return path;
  }
  fs::path dir_;
  int socket_ = -1;
};

TEST_F(FileReadingTest, ARegularFileWithinTheBoundIsReadWhole) {
  std::string text;
  ASSERT_TRUE(ReadRegularFile(Sized("small.toml", 21), kBound, text).Accepted());
  EXPECT_EQ(text, "resampler = \"linear\"\n");
  std::vector<uint8_t> bytes = {1, 2, 3};
  const FileVerdict largest = ReadRegularFile(Sized("largest.toml", kBound.bytes), kBound, bytes);
  ASSERT_TRUE(largest.Accepted()) << largest.reason;
  EXPECT_EQ(bytes.size(), kBound.bytes);
  EXPECT_EQ(largest.size, kBound.bytes);
  EXPECT_TRUE(ReadRegularFile(Sized("empty.toml", 0), kBound, bytes).Accepted());
  EXPECT_TRUE(bytes.empty());
  // A file that claims no size and gives more than a page is read to its end.
  ASSERT_TRUE(ReadRegularFile("/proc/self/maps", kBound, text).Accepted());
  EXPECT_GT(text.size(), 4096u);
  EXPECT_NE(text.find("[stack]"), std::string::npos);
}

TEST_F(FileReadingTest, WhatIsNotARegularFileWithinTheBoundIsRefusedByWhatItIs) {
  const struct {
    std::string path;
    FileRefusal refusal;
    std::string reason;
  } rows[] = {
      {(dir_ / "missing.toml").string(), FileRefusal::Missing, "does not exist"},
      {(dir_ / "folder").string(), FileRefusal::Folder, "is a folder, not a file"},
      {Fifo(), FileRefusal::Fifo, "is a FIFO, not a file"},  // no writer: it must not be waited for
      {"/dev/zero", FileRefusal::Device, "is a device, not a file"},
      {Socket(), FileRefusal::Socket, "is a socket, not a file"},
      {Sized("long.toml", 3u << 20), FileRefusal::TooLarge, "is 3.0 MB, more than the 1.0 MB a test reads"},
      // Sizes that would read alike are given in bytes.
      {Sized("byte-over.toml", kBound.bytes + 1), FileRefusal::TooLarge,
       "is 1048577 bytes, more than the 1048576 bytes a test reads"},
      {Sized("plain.toml", 10) + "/inside", FileRefusal::CannotOpen, "cannot be opened: Not a directory"},
  };
  FifoWatch watch((dir_ / "fifo").string());
  for (const auto& row : rows) {
    std::string text = "kept";
    std::vector<uint8_t> bytes = {7};
    const FileVerdict checked = CheckRegularFile(row.path, kBound);
    const FileVerdict read = ReadRegularFile(row.path, kBound, text);
    for (const FileVerdict& verdict : {checked, read, ReadRegularFile(row.path, kBound, bytes)}) {
      EXPECT_EQ(verdict.refusal, row.refusal) << row.path;
      EXPECT_EQ(verdict.reason, row.reason) << row.path;
    }
    EXPECT_EQ(text, "kept") << row.path;
    EXPECT_EQ(bytes, std::vector<uint8_t>{7}) << row.path;
  }
  EXPECT_FALSE(watch.Stop()) << "the FIFO was waited on";
}

// The bound holds for what is read, not for the size the file claims: /proc's files
// claim none and give more.
TEST_F(FileReadingTest, AFileThatGivesMoreThanItClaimsIsRefusedAtTheBound) {
  std::string text = "kept";
  const FileVerdict verdict = ReadRegularFile("/proc/self/maps", {64, "a test reads"}, text);
  EXPECT_EQ(verdict.refusal, FileRefusal::TooLarge);
  EXPECT_EQ(verdict.reason, "is more than the 64 bytes a test reads");
  EXPECT_EQ(verdict.size, 65u) << "no more than a byte past the bound is read";
  EXPECT_TRUE(text == "kept") << text.size() << " bytes given out";
  EXPECT_TRUE(CheckRegularFile("/proc/self/maps", {64, ""}).Accepted()) << "a check goes by the size claimed";
}

}  // namespace
