// What every entry needs: a host of its own, a file on disk for the readers that open
// files by name, and a meter of the heap a load takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Object.h"
#include "platform/backends/headless/HeadlessHost.h"

namespace fuzzentry {

// A headless host with a small screen, installed for the life of the object.
class InstalledHost {
 public:
  explicit InstalledHost(std::string script = {});
  ~InstalledHost();
  InstalledHost(const InstalledHost&) = delete;
  InstalledHost& operator=(const InstalledHost&) = delete;

  platform::HeadlessHost& host() { return host_; }
  const platform::HeadlessHost& host() const { return host_; }
  size_t MessageBoxes() const { return host_.Transcript().size(); }
  // The texts of the boxes shown, for a report.
  std::string BoxTexts() const;

 private:
  platform::HeadlessHost host_;
};

constexpr int ScreenWidth = 96;
constexpr int ScreenHeight = 72;

// Writes the bytes to this process's scratch file `name` and returns its path. The
// folder is removed when the process ends.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// The most heap that was in use at once since Start, beyond what was in use at Start.
// Needs a sanitizer runtime to watch the heap; without one Watching() is false.
class HeapMeter {
 public:
  HeapMeter();
  static bool Watching();
  size_t Peak() const;

 private:
  int64_t start_;
};

// The object's record as its Serialize stores it.
std::vector<uint8_t> StoredBytes(CObject& object);

// Heap a load may take beyond its fixed needs: a picture holds four bytes a pixel, and
// an RLE picture may hold 128 pixels per data byte, so pictures cost up to 512 bytes a
// file byte; everything else costs a few bytes a file byte.
constexpr size_t PictureBytesPerFileByte = 520;
constexpr size_t PlainBytesPerFileByte = 16;
constexpr size_t FixedHeap = 1u << 20;

// An empty text when the meter stayed within perFileByte * size + FixedHeap.
std::string CheckHeap(const HeapMeter& meter, size_t size, size_t perFileByte, const char* what);
// The same with a fixed part of the reader's own (a decoder's buffers).
std::string CheckHeapWithin(const HeapMeter& meter, size_t size, size_t perFileByte, size_t fixed, const char* what);

}  // namespace fuzzentry
