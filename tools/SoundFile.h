// Sound files of a render, in the format their name's extension asks for (libsndfile),
// fed with blocks of the float mix bus and, for 16 bits at the mix's own rate, the
// mixer's own 16-bit frames, so such a file holds exactly what the program plays.
// Another output rate goes through libsamplerate's best converter; a float signal
// reduced to 16 bits is dithered (triangular, the same noise every run). A 24-bit or
// float WAV at the mix's own rate is written by our own writer (tools/WavFile.h), with
// silence as holes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tool {

class WavFileWriter;

struct SoundFormat {
  enum Encoding { Pcm16, Pcm24, Float };
  int container = 0;  // libsndfile's major format
  Encoding encoding = Pcm16;
  int rate = 0;       // frames per second of the file; 0: the mix's own
};

// The format for `path` by its extension (.wav, .flac, .ogg); an error text when the
// extension or the encoding asked for is not one that container holds.
std::string ChooseSoundFormat(const std::string& path, SoundFormat::Encoding encoding, int rate, SoundFormat& out);

// The extension of the container, with its dot: ".wav", ".flac", ".ogg".
const char* ExtensionOf(const SoundFormat& format);

class SoundFileWriter {
 public:
  // Errors name `path`; the bytes go to `writeTo` when it is given (a staged file).
  SoundFileWriter(const std::string& path, const SoundFormat& format, int mixRate, const std::string& writeTo = {});
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // Empty while good: what failed, with the file's name.
  const std::string& Error() const { return error_; }
  // One block of the bus in 16-bit units; `pcm` is the mixer's 16-bit form of it, or null.
  void Write(const float* left, const float* right, const int16_t* pcm, uint32_t frames);
  // Silence costs next to nothing in a 24-bit or float WAV at the mix's rate.
  void WriteSilence(uint64_t frames);
  // Drains the rate converter and closes the file; false (with Error) when anything failed.
  bool Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<WavFileWriter> wav_;  // instead of libsndfile, when it can
  std::string error_;
};

}  // namespace tool
