/*
 * Reads a named file whole into memory, or explains in `why` what kept it from being read.
 * DiskFiles opens first and then checks the open descriptor for kind and size, so the file it
 * checks is the file it reads; MemoryFiles looks the path up in its map and applies the same
 * limit. The reasons are phrases without the path, which is left to the caller to add.
 */
#include "tools/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

std::string TooLarge(uint64_t size, size_t limit) {
  return "is " + SizeText(size) + ", more than the " + SizeText(limit) + " a build reads";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after its number went to another
  // file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::vector<uint8_t>> DiskFiles::Read(const std::string& path, size_t limit, std::string& why) const {
  // Non-blocking, so that opening a FIFO returns at once; it is refused below.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    why = errno == ENOENT ? "does not exist" : std::string("cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // When fstat itself fails, the zeroed status matches none of the named kinds, so the reason is
    // the general one.
    why = KindOf(status.st_mode);
    return std::nullopt;
  }
  if (uint64_t(status.st_size) > limit) {
    why = TooLarge(uint64_t(status.st_size), limit);
    return std::nullopt;
  }
  // Read up to one byte past the limit: a file that grows while it is read is caught too.
  std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // Only reached when the file yields more than its stated size: a buffer of 101 bytes grows
      // to 202, and so on up to limit + 1, never beyond.
      if (bytes.size() > limit) break;
      bytes.resize(std::min(limit + 1, bytes.size() * 2));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    have += size_t(got);
  }
  if (have > limit) {
    why = TooLarge(have, limit);
    return std::nullopt;
  }
  bytes.resize(have);
  return bytes;
}

std::optional<std::vector<uint8_t>> MemoryFiles::Read(const std::string& path, size_t limit, std::string& why) const {
  const auto found = files_.find(path);
  if (found == files_.end()) {
    why = "does not exist";
    return std::nullopt;
  }
  if (found->second.size() > limit) {
    why = TooLarge(found->second.size(), limit);
    return std::nullopt;
  }
  return found->second;
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  // The unit is chosen before rounding, so 1048575 bytes reads as 1024 KB and one byte more as 1.0
  // MB.
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1u << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", unsigned(bytes));
  }
  return text;
}

}  // namespace tool
