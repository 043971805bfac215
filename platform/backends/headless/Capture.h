// What the headless host keeps of a session: PNG screenshots and a WAV of the sound output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/WavHeader.h"

namespace platform {

// The checks made before a session starts on the outputs named for it. Each gives an
// empty text when the output can be written, else "cannot write PATH: REASON".
// A file is created if missing (and removed again), never truncated.
std::string CheckWritableFile(const std::string& path);
// The folder is created if missing; a file is made in it and removed.
std::string CheckWritableFolder(const std::string& path);

// "cannot write PATH: REASON" for the error in errno.
std::string WriteError(const std::string& path);

// Writes the framebuffer as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const std::string& path, const Framebuffer& screen);

// A 16-bit stereo WAV file whose header is written again, with its sizes, when it is
// closed. Writes are buffered; a failed one shows at the write that meets it or at the
// next Flush. After a failed write it writes nothing more and Error() says what failed.
class WavWriter {
 public:
  WavWriter(const std::string& path, int rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  // False once a write has failed.
  bool Write(const int16_t* frames, uint32_t count);
  bool Flush();
  const std::string& Error() const { return error_; }

 private:
  // At the start, for the data written so far.
  void WriteHeader();
  void Check(bool ok);
  std::string path_;
  std::string error_;
  WavFormat format_;
  std::FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
  std::vector<uint8_t> bytes_;  // the frames of one write, in file order
};

}  // namespace platform
