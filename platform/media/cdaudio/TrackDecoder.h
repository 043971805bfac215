// One ripped track read as interleaved 16-bit stereo at the output rate, a piece at a
// time: libsndfile decodes it (WAV, FLAC, Ogg), mono is doubled, channels past the
// second are dropped, and other rates are converted by linear interpolation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform {

class TrackDecoder {
 public:
  TrackDecoder();
  ~TrackDecoder();
  TrackDecoder(const TrackDecoder&) = delete;
  TrackDecoder& operator=(const TrackDecoder&) = delete;

  // False when the file cannot be read as sound, or its rate lies outside 1 to 384 kHz.
  bool Open(const std::filesystem::path& file, int32_t outputRate);
  // Up to `frames` frames into `out` (2 x frames values); fewer only at the end of the
  // track or at a read error, after which it gives 0.
  size_t Read(int16_t* out, size_t frames);

 private:
  bool Available(uint64_t ahead);
  void ReadPiece();

  struct File;
  std::unique_ptr<File> file_;
  std::vector<int16_t> source_;  // stereo frames read and not yet passed
  uint64_t position_ = 0;        // in source frames from source_'s start, 32.32 fixed point
  uint64_t step_ = 0;            // source frames per output frame, 32.32
  bool ended_ = false;           // the file gave its last frame
};

}  // namespace platform
