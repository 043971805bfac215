// The header of a WAV file, for every writer of one: the headless capture, the demo's
// samples and the render's 24-bit and float files.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct WavFormat {
  enum Encoding { Pcm, Float };
  Encoding encoding = Pcm;
  int channels = 2;
  int rate = 44100;
  int bits = 16;  // per sample, a whole number of bytes
  uint32_t FrameBytes() const { return uint32_t(channels) * uint32_t(bits) / 8; }
};

// 44 bytes for PCM; a float file's format chunk is two bytes longer and a fact chunk
// follows it, 58 in all. The data start right after.
uint32_t WavHeaderBytes(const WavFormat& format);

// The header of a file whose data chunk holds `dataBytes`. A length past what the 32-bit
// RIFF size can say is given as the longest it can.
std::vector<uint8_t> WavHeader(const WavFormat& format, uint64_t dataBytes);

}  // namespace platform
