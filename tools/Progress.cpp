/*
 * Works out the time left by stretching the pace so far over what remains, and redraws it in place
 * on a terminal, with `drawn_` telling Finish whether there is a line to clear.
 */
#include "tools/Progress.h"

#include <unistd.h>

#include <cmath>

namespace tool {

std::string ProgressText(const std::string& what, double done, double total, const char* unit, double elapsedSeconds) {
  char text[160];
  // The negated comparisons also catch NaN, and the division by `done` below needs it above zero.
  if (!(total > 0) || !(done > 0) || done >= total || !(elapsedSeconds > 0)) {
    std::snprintf(text, sizeof text, "%s %.0f %s", what.c_str(), done, unit);
    return text;
  }
  // 12 of 60 done after 8 s gives 8 * 48 / 12 = 32, shown as 0:32.
  const auto left = static_cast<long>(std::lround(elapsedSeconds * (total - done) / done));
  std::snprintf(text, sizeof text, "%s %.0f of %.0f %s, %ld:%02ld left", what.c_str(), done, total, unit, left / 60, left % 60);
  return text;
}

ProgressLine::ProgressLine(std::FILE* out, std::string what, const char* unit)
    : out_(out), what_(std::move(what)), unit_(unit), terminal_(isatty(fileno(out)) != 0) {}

void ProgressLine::Update(double done, double total) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once, as `last_` holds no real time yet.
  if (drawn_ && now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(out_, "\r\033[K%s", ProgressText(what_, done, total, unit_, elapsed).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tool
