// What the headless host keeps of a session: PNG screenshots and a WAV of the sound output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// Writes the framebuffer as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const std::string& path, const Framebuffer& screen);

// A 16-bit stereo WAV file whose sizes are patched in when it is closed.
class WavWriter {
 public:
  WavWriter(const std::string& path, int rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const int16_t* frames, uint32_t count);

 private:
  void PatchSizes();
  std::FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
  std::vector<uint8_t> bytes_;  // the frames of one write, in file order
};

}  // namespace platform
