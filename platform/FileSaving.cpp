// Saving a file the user named: the whole image is in memory before anything on the
// disk changes, it lands in a temporary file beside the target and is renamed over it,
// so a failed save leaves the old file as it was. The target is the end of a chain of
// symbolic links (the links stay), and keeps its permissions and owner.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit on a chain of links

// The file a chain of symbolic links ends at; none for a loop or an unreadable link.
std::optional<fs::path> FollowLinks(fs::path path) {
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return std::nullopt;
}

// A file over the size limit makes write() fail with EFBIG instead of ending the
// process, while a save runs.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// Flushed to the disk and closed; false when either fails (a full disk may only say so here).
bool SyncAndClose(int fd) {
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Read-only as the old system's attribute was: for everyone, the superuser too.
bool IsReadOnly(const fs::path& file, const struct stat& info) {
  return (info.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// "NAME.saving-XXXXXX" beside the target; a name too long for that takes a short one.
std::string TemporaryTemplate(const fs::path& target) {
  constexpr const char* kSuffix = ".saving-XXXXXX";
  const std::string name = target.filename().string();
  if (name.size() + std::strlen(kSuffix) <= NAME_MAX) return target.string() + kSuffix;
  return (target.parent_path() / kSuffix).string();
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Room for `size` bytes taken before the old bytes are touched, so that a full disk or
// the file-size limit refuses the save instead of leaving the old file half overwritten.
bool ReserveInPlace(int fd, size_t size) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if (static_cast<uint64_t>(now.st_size) >= size) return true;
  if (::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0) return true;
  [[maybe_unused]] const int cut = ::ftruncate(fd, now.st_size);  // what was taken is given back
  return false;
}

// The image written over the file itself, for a folder that cannot take a temporary
// file: the room is taken first, then the old bytes are overwritten and the file cut to
// length at the end.
bool WriteInPlace(const fs::path& target, const void* data, size_t size) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ReserveInPlace(fd, size) && WriteAll(fd, data, size) &&
                       ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return SyncAndClose(fd) && written;
}

bool WriteThroughTemporary(int fd, const fs::path& temp, const fs::path& target, const struct stat* old,
                           const void* data, size_t size) {
  bool ok = WriteAll(fd, data, size);
  if (old != nullptr) {
    // Taking the owner may fail for an ordinary user; the mode is set after it, since a
    // change of owner clears the set-id bits.
    [[maybe_unused]] const int owned = ::fchown(fd, old->st_uid, old->st_gid);
    ok = ok && ::fchmod(fd, old->st_mode & 07777) == 0;
  } else {
    ok = ok && ::fchmod(fd, NewFileMode()) == 0;
  }
  ok = SyncAndClose(fd) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int why = errno;
    ::unlink(temp.c_str());
    errno = why;
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

}  // namespace

void FailWritesPastFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

bool WriteFileReplacing(const std::string& name, const void* data, size_t size) {
  return WriteHostFileReplacing(HostPath(name), data, size);
}

bool WriteHostFileReplacing(const std::string& path, const void* data, size_t size) {
  const std::optional<fs::path> resolved = FollowLinks(path);
  if (!resolved || resolved->empty()) {
    errno = ELOOP;
    return false;
  }
  const fs::path& target = *resolved;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (exists && IsReadOnly(target, old)) {
    errno = EACCES;
    return false;
  }
  if (!exists && errno != ENOENT) return false;

  FileSizeSignalIgnored keepRunning;
  std::string temp = TemporaryTemplate(target);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return exists && WriteInPlace(target, data, size);
  return WriteThroughTemporary(fd, temp, target, exists ? &old : nullptr, data, size);
}

}  // namespace platform
