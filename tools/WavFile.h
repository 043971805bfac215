// A stereo WAV file of 24-bit or 32-bit float samples written straight from the float
// bus: each block packed into one large buffer that goes to the disk in few writes, and
// silence left as a hole (the file's end set when it closes), so a stem that is silent
// most of the time costs little more than its sound. A hole reads back as zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WavHeader.h"

namespace tool {

class WavFileWriter {
 public:
  enum Encoding { Pcm24, Float };
  // Errors name `path`; the bytes go to `writeTo` when it is given (a staged file).
  WavFileWriter(const std::string& path, Encoding encoding, int rate, const std::string& writeTo = {});
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Empty while good: what failed, with the file's name.
  const std::string& Error() const { return error_; }
  // One block of the bus in 16-bit units; 24-bit samples are held at the limits.
  void Write(const float* left, const float* right, uint32_t frames);
  void WriteSilence(uint64_t frames);
  // Writes the header for the frames that reached the file and closes it; false (with
  // Error) when anything failed. After a failed write the file holds what came before it.
  bool Close();

 private:
  bool Reserve(uint64_t bytes);
  void Flush();
  void Fail(const std::string& why);

  std::string path_;
  Encoding encoding_;
  platform::WavFormat format_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;  // the bytes from bufferStart_ on, not yet written
  uint64_t bufferStart_ = 0;
  uint64_t end_ = 0;      // the file's length so far, holes included
  uint64_t written_ = 0;  // bytes that reached the file before any failure, from 0
  bool failed_ = false;
  std::string error_;
};

}  // namespace tool
