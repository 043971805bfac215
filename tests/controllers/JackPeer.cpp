#include "tests/controllers/JackPeer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

extern char** environ;

namespace controllertest {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::filesystem::path& output) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Past `seconds` the process is asked to end (`signal`), and killed 15 s later.
int WaitFor(pid_t pid, double seconds, int signal = SIGKILL) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, signal);
      if (signal != SIGKILL) {
        signal = SIGKILL;
        until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        continue;
      }
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path Quiet() { return "/dev/null"; }

}  // namespace

JackServer::JackServer() {
  // One test server on the machine at a time, whichever test program runs it: JACK has
  // few server slots, and real-time tests side by side upset each other's timing.
  lock_ = open((std::filesystem::temp_directory_path() / "dubrel-jack-tests.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (lock_ >= 0) flock(lock_, LOCK_EX);
  static std::atomic<int> count{0};
  name_ = "dubrel-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  // Servers starting at the same moment can trip over each other's set-up: one that
  // gives up at once is started again.
  log_ = std::filesystem::temp_directory_path() / (name_ + ".log");
  for (int start = 0; start < 5; ++start) {
    if (Start()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500 + 100 * (getpid() % 5)));
  }
  // jackd writes its complaint ("Too many servers already active") before its banner.
  std::ifstream log(log_);
  std::string first;
  std::getline(log, first);
  trouble_ = pid_ < 0 ? "jackd could not be started (is jackd2 installed?)"
                      : "the JACK server did not come up: " + (first.empty() ? "(it said nothing)" : first);
  pid_ = -1;
}

bool JackServer::Start() {
  // A period of 1024 frames: shorter ones make a busy machine miss cycles, which drops MIDI.
  pid_ = Spawn({"jackd", "-n", name_, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"}, {}, log_);
  if (pid_ < 0) return false;
  // Ready when a client can open on it.
  const std::string probe = "import jack; jack.Client('probe', no_start_server=True)";
  for (int attempt = 0; attempt < 50; ++attempt) {
    Child client({"/usr/bin/python3", "-c", probe}, {Environment()}, Quiet());
    if (client.Wait(10) == 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;  // it gave up
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  WaitFor(pid_, 0, SIGTERM);  // a server killed outright keeps its place in JACK's table of servers
  return false;
}

void JackServer::Stop() {
  if (pid_ >= 0) WaitFor(pid_, 0, SIGTERM);
  pid_ = -1;
}

JackServer::~JackServer() {
  if (pid_ >= 0) WaitFor(pid_, 0, SIGTERM);
  std::error_code ec;
  std::filesystem::remove(log_, ec);
  if (lock_ >= 0) close(lock_);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& output)
    : pid_(Spawn(argv, environment, output)) {}

Child::~Child() {
  if (pid_ > 0) WaitFor(pid_, 0);
}

int Child::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  const int code = WaitFor(pid_, seconds);
  pid_ = -1;
  return code;
}

std::vector<std::string> PeerCommand(const std::string& name, const std::filesystem::path& schedule, double seconds) {
  return {"/usr/bin/python3", std::string(DUBREL_SOURCE_DIR) + "/tests/controllers/jack_peer.py", name, schedule.string(),
          std::to_string(seconds)};
}

bool PeerReady(const std::filesystem::path& output, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    std::ifstream in(output);
    std::string first;
    if (std::getline(in, first) && first == "ready") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace controllertest
