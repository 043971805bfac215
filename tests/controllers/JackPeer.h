// A private JACK server for one test (`jackd --no-realtime -d dummy`), and programs run
// against it: the MIDI peer (jack_peer.py) and the program itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace controllertest {

class JackServer {
 public:
  JackServer();
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // Empty when the server runs; else why it could not start (JACK allows few servers
  // on a machine, and they may all be taken).
  const std::string& Trouble() const { return trouble_; }
  // The server ended (SIGTERM: one killed outright keeps its place in JACK's table of
  // servers) and started again under its name; false when it does not come back.
  void Stop();
  bool Restart() { return Start(); }

  // The environment entry that points clients at this server.
  std::string Environment() const { return "JACK_DEFAULT_SERVER=" + name_; }

 private:
  bool Start();  // one attempt; false with the server gone

  std::string name_;
  std::filesystem::path log_;  // what jackd says
  pid_t pid_ = -1;
  std::string trouble_;
  int lock_ = -1;  // held while the server lives
};

// A child process with `environment` added to ours, its output to `output`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::filesystem::path& output);
  ~Child();  // a child still running is killed
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Its exit code; -1 when it ran past `seconds` (it is killed then) or died by a signal.
  int Wait(double seconds);

 private:
  pid_t pid_ = -1;
};

// The peer: the client `name` sending the schedule's "MS HEX..." lines once connected,
// listening for `seconds`. Its output (what reached it) goes to `output`.
std::vector<std::string> PeerCommand(const std::string& name, const std::filesystem::path& schedule, double seconds);
// Whether the peer writing to `output` has its ports on the server within `seconds`.
bool PeerReady(const std::filesystem::path& output, double seconds);

}  // namespace controllertest
