// Names as the program's files write them, resolved on the host's file system.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr int kOnlyDrive = 3;  // C:

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The entry of `dir` named `component`, as written when it exists, else the first
// entry whose name matches ignoring case, else as written.
fs::path MatchComponent(const fs::path& dir, const std::string& component) {
  std::error_code ec;
  fs::path exact = dir / component;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  // The folder is walked with the system's own calls: the library's folder walk ends
  // the process when it runs out of memory, and a shortage must reach the caller.
  const std::string where = dir.empty() ? std::string(".") : dir.string();
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(where.c_str()), closedir);
  if (folder == nullptr) return exact;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && SameIgnoringCase(name, component)) return dir / name;
  }
  return exact;
}

// Read straight from the descriptor: the callers bring buffers of their own, and a
// stream's buffer would split each of their reads in two and copy part of it again.
class DiskFile : public ReadableFile {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { ::close(fd_); }
  long Read(void* buffer, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + done, n - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
  }
  uint64_t Length() override {
    struct stat status {};
    return ::fstat(fd_, &status) == 0 && status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string HostPath(const std::string& name) {
  std::string text = HostSpelling(name);
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    text.erase(0, 2);
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path result = !text.empty() && text[0] == '/' ? fs::path("/") : fs::path();
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string component = text.substr(start, slash - start);
    if (component == "." || component == "..") {
      result /= component;
    } else if (!component.empty()) {
      result = MatchComponent(result, component);
    }
    start = slash + 1;
  }
  return result.string();
}

std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) {
  std::string path = HostPath(name);
  // Plain files only (links followed): a FIFO would hold the program until something
  // wrote to it, a device would read as a file without end.
  const int fd = path.empty() ? -1 : OpenRegularFile(path);
  if (fd < 0) return nullptr;
  return std::make_unique<DiskFile>(fd);
}

bool FileExists(const std::string& name) { return OpenForReading(name) != nullptr; }

int GetCurrentDrive() { return kOnlyDrive; }

bool SetCurrentDrive(int drive) { return drive == kOnlyDrive; }

std::string GetCurrentDirectoryName() {
  std::error_code ec;
  return NameFromHostPath(fs::current_path(ec).string());
}

bool SetCurrentDirectoryName(const std::string& name) {
  std::error_code ec;
  fs::current_path(HostPath(name), ec);
  return !ec;
}

namespace {
// An XDG base folder: $variable when it is absolute, else `fallback` in the home
// folder; empty when neither is there.
fs::path XdgBase(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  const char* home = std::getenv("HOME");
  if (set != nullptr && set[0] == '/') return set;
  if (home != nullptr && home[0] != '\0') return fs::path(home) / fallback;
  return {};
}
}  // namespace

std::string UserDataFolder(const std::string& relative) {
  const fs::path base = XdgBase("XDG_DATA_HOME", ".local/share");
  return base.empty() ? std::string() : NameFromHostPath((base / relative).string());
}

std::string UserConfigPath(const std::string& relative) {
  const fs::path base = XdgBase("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : (base / relative).string();
}

}  // namespace platform
