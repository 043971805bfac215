/*
 * Output goes to temporary files that Commit renames over their targets. `staged_` and
 * `madeFolders_` list what still has to be undone; Commit empties them on success, and the
 * destructor removes whatever they hold.
 */
#include "tools/StagedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

namespace fs = std::filesystem;

StagedFiles::~StagedFiles() {
  std::error_code ec;
  for (const Staged& s : staged_) fs::remove(s.temp, ec);
  // Newest first, so inner folders go before outer ones; remove leaves a folder that is not empty.
  for (auto at = madeFolders_.rbegin(); at != madeFolders_.rend(); ++at) fs::remove(*at, ec);
}

std::optional<fs::path> StagedFiles::Stage(const fs::path& target, std::string& why) {
  // Same folder as the target, so the rename stays within one file system.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  // mkstemp makes the file its owner's alone; the file it replaces keeps its mode, a new
  // one takes the user's mask.
  struct stat old {};
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~mask;
  [[maybe_unused]] const int changed = ::fchmod(fd, mode);
  ::close(fd);
  staged_.push_back({pattern, target});
  return fs::path(pattern);
}

std::string StagedFiles::Place(const std::string& target) {
  std::error_code ec;
  // Links are resolved first, or the rename would replace the link itself.
  const fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec) return target;
  const fs::file_status status = fs::status(resolved, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return target;
  std::string why;
  const std::optional<fs::path> temp = Stage(resolved, why);
  return temp ? temp->string() : target;
}

bool StagedFiles::MakeFolders(const fs::path& folder, std::string& error) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // With only a/ present, a/b/c collects c, then b; they are made in reverse. A dangling link
  // counts as present.
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (!fs::create_directory(*at, ec)) {
      error = "cannot write " + at->string() + ": " + (ec ? ec.message() : "cannot make the folder");
      return false;
    }
    madeFolders_.push_back(*at);
  }
  if (!fs::is_directory(folder, ec)) {
    error = "cannot write " + folder.string() + ": not a folder";
    return false;
  }
  return true;
}

bool StagedFiles::Commit(std::string& error) {
  for (size_t i = 0; i < staged_.size(); ++i) {
    std::error_code ec;
    fs::rename(staged_[i].temp, staged_[i].target, ec);
    if (ec) {
      error = "cannot write " + staged_[i].target.string() + ": " + ec.message();
      // Files already renamed leave the list: if the third fails, two stay in place and the
      // destructor removes the other temporaries.
      staged_.erase(staged_.begin(), staged_.begin() + long(i));
      return false;
    }
  }
  staged_.clear();
  madeFolders_.clear();
  return true;
}

}  // namespace tool
