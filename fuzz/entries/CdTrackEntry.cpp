// A ripped CD track as the CD player decodes it: opened at the output rate and read
// piece by piece to its end.
#include <vector>

#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "platform/media/cdaudio/TrackDecoder.h"

namespace fuzzentry {

namespace {

constexpr int32_t OutputRate = 44100;
constexpr size_t PieceFrames = 1024;
constexpr size_t LongestTrack = 1u << 20;  // frames read of a file that claims more
// The decoders' own buffers, bounded by their formats: libFLAC takes 16 MB for its
// largest block size whatever the file holds, and a piece read is 4096 frames of up to
// 1024 channels.
constexpr size_t DecoderHeap = 64u << 20;

}  // namespace

std::string RunCdTrack(const uint8_t* data, size_t size) {
  const std::string path = WriteScratchFile("track.wav", data, size);
  HeapMeter meter;
  platform::TrackDecoder decoder;
  if (!decoder.Open(path, OutputRate)) return CheckHeapWithin(meter, size, PlainBytesPerFileByte, DecoderHeap, "a track open");
  std::vector<int16_t> piece(2 * PieceFrames);
  bool ended = false;
  for (size_t read = 0; read < LongestTrack; read += PieceFrames) {
    const size_t got = decoder.Read(piece.data(), PieceFrames);
    if (got > PieceFrames) return "a read gave more frames than asked for";
    if (ended && got != 0) return "a track gave frames after it had ended";
    ended = got < PieceFrames;
    if (got == 0) break;
  }
  return CheckHeapWithin(meter, size, PlainBytesPerFileByte, DecoderHeap, "a track read");
}

}  // namespace fuzzentry
