// The progress line of a long verb: on a terminal, one line redrawn in place with what is
// done and the time left; on a pipe or a file nothing, so only the result is printed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tool {

// "rendering 12 of 60 s, 0:31 left": the time left from the pace so far; without a
// total, or before any pace is known, no time left is given.
std::string ProgressText(const std::string& what, double done, double total, const char* unit, double elapsedSeconds);

class ProgressLine {
 public:
  ProgressLine(std::FILE* out, std::string what, const char* unit);
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Shown() const { return terminal_; }
  // Redrawn at most a few times a second.
  void Update(double done, double total);
  // Clears the line, so the result stands alone.
  void Finish();

 private:
  std::FILE* out_;
  std::string what_;
  const char* unit_;
  bool terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tool
