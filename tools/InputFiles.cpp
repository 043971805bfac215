/*
 * Reads a build's input whole from disk or from a map in memory, under one size bound, so both
 * sources refuse an oversized file in terms of the same limit.
 */
#include "tools/InputFiles.h"

namespace tool {

namespace {

platform::FileBound BuildBound(size_t limit) { return {limit, "a build reads"}; }

}  // namespace

std::optional<std::vector<uint8_t>> DiskFiles::Read(const std::string& path, size_t limit, std::string& why) const {
  std::vector<uint8_t> bytes;
  const platform::FileVerdict verdict = platform::ReadRegularFile(path, BuildBound(limit), bytes);
  if (!verdict.Accepted()) {
    why = verdict.reason;
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> MemoryFiles::Read(const std::string& path, size_t limit, std::string& why) const {
  const auto found = files_.find(path);
  if (found == files_.end()) {
    why = "does not exist";
    return std::nullopt;
  }
  // A file of exactly `limit` bytes is accepted. The check comes before the return, which copies
  // the stored bytes.
  if (found->second.size() > limit) {
    why = platform::TooLargeReason(found->second.size(), BuildBound(limit));
    return std::nullopt;
  }
  return found->second;
}

}  // namespace tool
