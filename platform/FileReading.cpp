// Files from outside read whole: nothing but a regular file is opened, and no more is
// read than the caller's bound allows, whatever size the file claims.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Platform.h"

namespace platform {

namespace {

// Files that claim no size (those under /proc) are read a page at a time, not a byte.
constexpr uint64_t kLeastRoom = 4096;

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Take(int fd) { fd_ = fd; }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

FileVerdict Refused(FileRefusal refusal, std::string reason, int error = 0) {
  FileVerdict verdict;
  verdict.refusal = refusal;
  verdict.reason = std::move(reason);
  verdict.error = error;
  return verdict;
}

FileVerdict Failed(FileRefusal refusal, const char* what, int error) {
  return Refused(refusal, std::string(what) + std::strerror(error), error);
}

// Accepted for a regular file; anything else is refused by its kind.
FileVerdict ByKind(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return Refused(FileRefusal::Folder, "is a folder, not a file");
  if (S_ISFIFO(mode)) return Refused(FileRefusal::Fifo, "is a FIFO, not a file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Refused(FileRefusal::Device, "is a device, not a file");
  if (S_ISSOCK(mode)) return Refused(FileRefusal::Socket, "is a socket, not a file");
  return Refused(FileRefusal::NotRegular, "is not a regular file");
}

FileVerdict OpenFailed(int error) {
  return error == ENOENT ? Refused(FileRefusal::Missing, "does not exist", error)
                         : Failed(FileRefusal::CannotOpen, "cannot be opened: ", error);
}

// Opens the file into `file` when it is a regular file within the bound; the verdict's
// size is the one it claims.
FileVerdict Open(const std::string& path, const FileBound& bound, Descriptor& file) {
  // The kind is looked at before opening too: opening a device can act on it (a tape
  // rewinds), and a socket cannot be opened at all to be named.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return OpenFailed(errno);
  if (FileVerdict kind = ByKind(status.st_mode); !kind.Accepted()) return kind;
  // Without waiting, should a FIFO have taken the file's place since.
  file.Take(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) return OpenFailed(errno);
  if (::fstat(file.Get(), &status) != 0) return Failed(FileRefusal::CannotRead, "cannot be read: ", errno);
  if (FileVerdict kind = ByKind(status.st_mode); !kind.Accepted()) return kind;
  FileVerdict verdict;
  verdict.size = static_cast<uint64_t>(status.st_size);
  if (verdict.size > bound.bytes) {
    verdict.refusal = FileRefusal::TooLarge;
    verdict.reason = TooLargeReason(verdict.size, bound);
  }
  return verdict;
}

std::string Whose(const FileBound& bound) { return bound.whose[0] == '\0' ? std::string() : std::string(" ") + bound.whose; }

template <class Bytes>
FileVerdict ReadWhole(const std::string& path, const FileBound& bound, Bytes& out) {
  Descriptor file;
  FileVerdict verdict = Open(path, bound, file);
  if (!verdict.Accepted()) return verdict;
  // The room grows to one byte past the bound at most: a read that fills that much
  // found a file larger than its size said, or one that grew while it was read.
  const uint64_t most = std::min<uint64_t>(bound.bytes, SIZE_MAX - 1) + 1;
  Bytes bytes;
  bytes.resize(static_cast<size_t>(std::min(most, std::max(verdict.size + 1, kLeastRoom))));
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > bound.bytes) {
        verdict = Refused(FileRefusal::TooLarge, "is more than the " + SizeText(bound.bytes) + Whose(bound));
        verdict.size = have;
        return verdict;
      }
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(most, uint64_t{bytes.size()} * 2)));
    }
    const ssize_t got = ::read(file.Get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(FileRefusal::CannotRead, "cannot be read: ", errno);
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  bytes.resize(have);
  verdict.size = have;
  out = std::move(bytes);
  return verdict;
}

}  // namespace

FileVerdict ReadRegularFile(const std::string& path, const FileBound& bound, std::vector<uint8_t>& bytes) {
  return ReadWhole(path, bound, bytes);
}

FileVerdict ReadRegularFile(const std::string& path, const FileBound& bound, std::string& text) {
  return ReadWhole(path, bound, text);
}

FileVerdict CheckRegularFile(const std::string& path, const FileBound& bound) {
  Descriptor file;
  return Open(path, bound, file);
}

int OpenRegularFile(const std::string& path) {
  Descriptor file;
  if (!Open(path, FileBound{UINT64_MAX, ""}, file).Accepted()) return -1;
  // Looked at without waiting; read as any file is, waiting for the disk.
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  return file.Release();
}

std::string TooLargeReason(uint64_t size, const FileBound& bound) {
  std::string is = SizeText(size);
  std::string limit = SizeText(bound.bytes);
  if (is == limit) {
    is = std::to_string(size) + " bytes";
    limit = std::to_string(bound.bytes) + " bytes";
  }
  return "is " + is + ", more than the " + limit + Whose(bound);
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1u << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", unsigned(bytes));
  }
  return text;
}

}  // namespace platform
