/*
 * Opens a path given on the command line and judges what was opened by its descriptor, so the path
 * is not looked up a second time.
 */
#include "tools/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

std::string CheckInputFile(const std::string& path, uint64_t limit) {
  const std::string failure = "cannot read " + path + ": ";
  // Opened without blocking, so that a pipe nobody writes to is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure + std::strerror(errno);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known) return failure + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return failure + "it is a folder";
  if (!S_ISREG(st.st_mode)) return failure + "it is not a regular file";
  // A file of exactly `limit` bytes still passes.
  if (static_cast<uint64_t>(st.st_size) > limit) {
    return failure + "it is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) + " a file of the program can have";
  }
  return {};
}

// The parser takes an empty string as accepted and anything else as the error to show, which is
// just what CheckInputFile returns.
CLI::Validator InputFile() {
  return CLI::Validator([](std::string& path) { return CheckInputFile(path); }, "FILE");
}

}  // namespace tool
