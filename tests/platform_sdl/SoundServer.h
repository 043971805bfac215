// A private sound server for tests of the real sound output: the system's pulseaudio
// as a per-test daemon with its own runtime folder, one null sink and a socket, plus a
// recorder of that sink's monitor that knows when each recorded frame was played.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform_sdl/XvfbDisplay.h"

namespace sdl_test {

// True while the machine is more than half busy (the load average of the last minute
// against its cores): a loop on the real clock that sleeps a millisecond is then woken
// late by others, and what it measures says nothing of the program. So is a build with
// the address sanitizer, whose checks slow the program's own loop several times.
inline bool Overloaded() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#endif
  double load = 0;
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return false;
  const bool read = std::fscanf(f, "%lf", &load) == 1;
  std::fclose(f);
  return read && load > double(std::thread::hardware_concurrency()) / 2;
}

// Ends a child started by a test: SIGTERM, then waits for it.
inline void EndChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class SoundServer {
 public:
  static constexpr int Rate = 44100;
  static constexpr const char* SinkName = "dubrel_test";

  SoundServer()
      : dir_(std::filesystem::temp_directory_path() / ("dubrel-pulse-" + std::to_string(getpid()))) {}
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer() {
    EndChild(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // False when the server cannot be started or does not answer within 10 s.
  bool Start() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pid_ = fork();
    if (pid_ == 0) RunServer();
    return WaitUntil([&] { return Answers(); }, 10);
  }

  // The server killed as a crash would end it; Start() brings up a new one at the same
  // address.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // For PULSE_SERVER.
  std::string Address() const { return "unix:" + (dir_ / "native").string(); }

 private:
  [[noreturn]] void RunServer() const {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a test program that died
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);  // its cookie and state stay in the folder
    const std::string sink = "module-null-sink sink_name=" + std::string(SinkName) + " rate=" + std::to_string(Rate);
    const std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "native").string();
    execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
           "--disallow-exit", "-L", sink.c_str(), "-L", socket.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  bool Answers() const {
    const std::string command = "PULSE_SERVER=" + Address() + " pactl info >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

// The left channel of the sink's monitor, as parec delivers it. Frame i was played at
// Start() + i / Rate on the steady clock, the start being placed by the chunk that
// came soonest after its frames were played.
class MonitorRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  // The fragment parec is asked for: a frame reaches the recording up to that late.
  static constexpr int LatencyMs = 2;

  MonitorRecorder() = default;
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;
  ~MonitorRecorder() {
    EndChild(pid_);
    if (reader_.joinable()) reader_.join();
  }

  bool Start(const SoundServer& server) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::freopen("/dev/null", "w", stderr);
      setenv("PULSE_SERVER", server.Address().c_str(), 1);
      const std::string source = std::string(SoundServer::SinkName) + ".monitor";
      const std::string rate = "--rate=" + std::to_string(SoundServer::Rate);
      execlp("parec", "parec", "-d", source.c_str(), "--raw", "--format=s16le", "--channels=2", rate.c_str(),
             ("--latency-msec=" + std::to_string(LatencyMs)).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
    return WaitUntil([&] { return Frames() > 0; }, 5);
  }

  size_t Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_.size();
  }

  // When the first frame after `after` louder than `level` was played; nullopt when none
  // is recorded yet.
  std::optional<Clock::time_point> Onset(Clock::time_point after, int level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = FirstAfter(after); i < left_.size(); ++i) {
      if (std::abs(left_[i]) > level) return PlayedAt(i);
    }
    return std::nullopt;
  }

  // Stretches of at least `frames` frames of exact silence played between the two times:
  // where the sound output ran out, the device played zeros; music never holds them.
  size_t SilentStretches(Clock::time_point from, Clock::time_point to, size_t frames) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t stretches = 0, run = 0;
    for (size_t i = FirstAfter(from); i < left_.size() && PlayedAt(i) < to; ++i) {
      run = left_[i] == 0 ? run + 1 : 0;
      if (run == frames) ++stretches;
    }
    return stretches;
  }

  // The loudest frame played between the two times.
  int Peak(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int peak = 0;
    for (size_t i = FirstAfter(from); i < left_.size() && PlayedAt(i) < to; ++i) peak = std::max(peak, std::abs(int(left_[i])));
    return peak;
  }

 private:
  void Read(int fd) {
    std::vector<int16_t> chunk(4096);
    size_t carry = 0;  // bytes of a frame split between reads
    for (;;) {
      const ssize_t got = read(fd, reinterpret_cast<char*>(chunk.data()) + carry, chunk.size() * 2 - carry);
      if (got <= 0) break;
      const Clock::time_point now = Clock::now();
      const size_t bytes = carry + size_t(got);
      const size_t frames = bytes / 4;
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t f = 0; f < frames; ++f) left_.push_back(chunk[2 * f]);
      const Clock::time_point start = now - Seconds(double(left_.size()) / SoundServer::Rate);
      if (!started_ || start < start_) start_ = start;
      started_ = true;
      carry = bytes % 4;
      std::copy_n(reinterpret_cast<char*>(chunk.data()) + frames * 4, carry, reinterpret_cast<char*>(chunk.data()));
    }
    close(fd);
  }

  static Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }
  Clock::time_point PlayedAt(size_t frame) const { return start_ + Seconds(double(frame) / SoundServer::Rate); }
  size_t FirstAfter(Clock::time_point t) const {
    if (t <= start_) return 0;
    return size_t(std::chrono::duration<double>(t - start_).count() * SoundServer::Rate) + 1;
  }

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<int16_t> left_;
  bool started_ = false;
  Clock::time_point start_{};
};

}  // namespace sdl_test
