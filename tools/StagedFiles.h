// Files a verb writes, each first under a temporary name beside its place and renamed
// into place only once every one is whole: until then the old files stay as they were,
// and a verb that fails leaves neither them overwritten nor a part of a new file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tool {

class StagedFiles {
 public:
  StagedFiles() = default;
  // Whatever was not committed is removed: the temporary files, the folders made for them.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // A new empty file beside `target` for its bytes, made with the old file's mode (an
  // ordinary file's for a new one); none, with the reason, when the folder takes no new file.
  std::optional<std::filesystem::path> Stage(const std::filesystem::path& target, std::string& why);
  // Where a render's output is written: staged beside the file a chain of links ends at,
  // or that file itself when it is no plain file (a device, a pipe) or its folder takes
  // no new file, where a failed write stays as it was written.
  std::string Place(const std::string& target);
  // The folders `folder` needs, made and taken back with the files unless committed.
  bool MakeFolders(const std::filesystem::path& folder, std::string& error);
  // Renames every staged file over its target; the error names the first that failed.
  bool Commit(std::string& error);

 private:
  struct Staged {
    std::filesystem::path temp;
    std::filesystem::path target;
  };
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> madeFolders_;
};

}  // namespace tool
