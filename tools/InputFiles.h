// Where a build reads the files a manifest names: the disk, or (for the fuzz target and
// tests) a set of files held in memory. Every file is read whole and bounded: only a
// regular file no larger than the limit of its kind is read, so a folder, a device, a
// FIFO or a file that lies about its size never becomes an endless read or a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace tool {

// The largest file of each kind a build reads. A sound is bounded again by the frames
// it decodes to (BuildAssets.h); these only keep a read from taking the machine.
constexpr size_t MaxManifestBytes = 4u << 20;
constexpr size_t MaxPictureBytes = 64u << 20;
constexpr size_t MaxMidiBytes = 16u << 20;
constexpr size_t MaxSoundBytes = 512u << 20;

class InputFiles {
 public:
  virtual ~InputFiles() = default;
  // The bytes of the file at `path`; nothing, with the reason in `why` ("is a folder",
  // "does not exist", ...), when it is not a regular file of at most `limit` bytes.
  virtual std::optional<std::vector<uint8_t>> Read(const std::string& path, size_t limit,
                                                   std::string& why) const = 0;
};

class DiskFiles final : public InputFiles {
 public:
  std::optional<std::vector<uint8_t>> Read(const std::string& path, size_t limit, std::string& why) const override;
};

// Files by the path a manifest resolves them to ("songs/groove.toml", "art/pad.bmp").
class MemoryFiles final : public InputFiles {
 public:
  void Add(const std::string& path, std::vector<uint8_t> bytes) { files_[path] = std::move(bytes); }
  std::optional<std::vector<uint8_t>> Read(const std::string& path, size_t limit, std::string& why) const override;

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
};

// Sizes in the build's messages read as the program's do ("1.5 MB").
using platform::SizeText;

}  // namespace tool
