// A program run as a shell would run it, with what it wrote to stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace apptest {

struct CommandRun {
  int exitCode = -1;   // -1 when it did not exit by itself
  std::string out;     // stdout and stderr together
};

// `command` through the shell; a run that outlasts `seconds` is ended (exit code 124),
// so that a program that waits for ever fails its test instead of hanging the suite.
inline CommandRun RunCommand(const std::string& command, int seconds = 300) {
  CommandRun run;
  const std::string line = "timeout " + std::to_string(seconds) + " sh -c '" + [&] {
    std::string quoted;
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "' 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 65536> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace apptest
