// A set of files in one fuzz input: the first file is "title.toml", and each further
// one starts with a line "--- NAME" at the start of the input or after a newline. The
// manifest entry reads its inputs from such a set, the seed maker writes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzentry {

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

constexpr std::string_view FileSetMark = "\n--- ";
constexpr const char* FileSetFirstName = "title.toml";

inline std::vector<NamedFile> SplitFileSet(const uint8_t* data, size_t size) {
  // With a newline put before it, a mark at the very start is found like any other.
  const std::string all = "\n" + std::string(reinterpret_cast<const char*>(data), size);
  std::vector<NamedFile> files;
  std::string name = FileSetFirstName;
  size_t start = 1;  // of the current file's bytes; a mark may begin right before it
  for (;;) {
    const size_t at = all.find(FileSetMark, start - 1);
    const size_t end = at == std::string::npos ? all.size() : std::max(at, start);
    files.push_back({name, std::vector<uint8_t>(all.begin() + long(start), all.begin() + long(end))});
    if (at == std::string::npos) return files;
    const size_t nameStart = at + FileSetMark.size();
    const size_t nameEnd = std::min(all.find('\n', nameStart), all.size());
    name = all.substr(nameStart, nameEnd - nameStart);
    start = std::min(nameEnd + 1, all.size());
  }
}

// The set as one input; the first file is the title manifest. A file that holds the
// mark itself would split there: the seeds' files do not.
inline std::vector<uint8_t> JoinFileSet(const std::vector<NamedFile>& files) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      const std::string mark = std::string(FileSetMark) + files[i].first + "\n";
      out.insert(out.end(), mark.begin(), mark.end());
    }
    out.insert(out.end(), files[i].second.begin(), files[i].second.end());
  }
  return out;
}

}  // namespace fuzzentry
