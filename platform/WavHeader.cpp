/*
 * Lays out the bytes that stand before the samples in a RIFF/WAVE file. WavHeaderBytes fixes the
 * length for the encoding; WavHeader uses it to cap the sizes, then appends the fields in file
 * order through Fields.
 */
#include "platform/WavHeader.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;
constexpr uint64_t LongestFile = 0xFFFFFFFFu;

// Little-endian fields, one after the other.
struct Fields {
  std::vector<uint8_t> bytes;
  void Tag(const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }
  void U16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
};

}  // namespace

uint32_t WavHeaderBytes(const WavFormat& format) { return format.encoding == WavFormat::Pcm ? 44 : 58; }

std::vector<uint8_t> WavHeader(const WavFormat& format, uint64_t dataBytes) {
  const uint32_t headerBytes = WavHeaderBytes(format);
  // Capped so that the RIFF size below, headerBytes - 8 + data, fits 32 bits: for PCM the data
  // stop at 4294967251 and that size at 4294967287.
  const auto data = static_cast<uint32_t>(std::min(dataBytes, LongestFile - headerBytes));
  const uint32_t frameBytes = format.FrameBytes();
  const bool pcm = format.encoding == WavFormat::Pcm;
  Fields h;
  h.bytes.reserve(headerBytes);
  h.Tag("RIFF");
  h.U32(headerBytes - 8 + data);
  h.Tag("WAVE");
  h.Tag("fmt ");
  h.U32(pcm ? 16 : 18);
  h.U16(pcm ? FormatPcm : FormatFloat);
  h.U16(uint32_t(format.channels));
  h.U32(uint32_t(format.rate));
  h.U32(uint32_t(format.rate) * frameBytes);
  h.U16(frameBytes);
  h.U16(uint32_t(format.bits));
  if (!pcm) {  // a format other than PCM says the size of its extension and its length in frames
    h.U16(0);
    h.Tag("fact");
    h.U32(4);
    // Needs a frame of at least one byte, as the length is divided by it.
    h.U32(data / frameBytes);
  }
  h.Tag("data");
  h.U32(data);
  return std::move(h.bytes);
}

}  // namespace platform
