/*
 * Resamples a sound file to the output rate while holding only a short stretch of it. Open sets
 * the step between output frames; Read moves position_ by that step and asks Available for the
 * frames around it, which drops passed frames and calls ReadPiece for more. Until an Open
 * succeeds, Read gives nothing.
 */
#include "platform/media/cdaudio/TrackDecoder.h"

#include <sndfile.h>

#include <algorithm>

namespace platform {

namespace {

constexpr int LowestRate = 1000;
constexpr int HighestRate = 384000;
constexpr size_t PieceFrames = 4096;  // read from the file at a time
constexpr int FractionBits = 32;

// A fraction of one half, 0x80000000, shifts down to 32768, so 100 and 200 give 100 + (100 * 32768
// >> 16) = 150. The fraction stays below one, so the result never leaves the range from a to b.
int16_t Between(int16_t a, int16_t b, uint64_t fraction) {
  const int64_t d = int64_t(b) - int64_t(a);
  return static_cast<int16_t>(a + ((d * int64_t(fraction >> 16)) >> 16));
}

}  // namespace

struct TrackDecoder::File {
  SNDFILE* handle = nullptr;
  int channels = 0;
  std::vector<int16_t> raw;
  ~File() {
    if (handle != nullptr) sf_close(handle);
  }
};

// Defined here, where File is complete, because unique_ptr must be able to delete it.
TrackDecoder::TrackDecoder() = default;
TrackDecoder::~TrackDecoder() = default;

bool TrackDecoder::Open(const std::filesystem::path& file, int32_t outputRate) {
  file_.reset();
  source_.clear();
  position_ = 0;
  ended_ = false;
  SF_INFO info{};
  auto opened = std::make_unique<File>();
  opened->handle = sf_open(file.string().c_str(), SFM_READ, &info);
  if (opened->handle == nullptr || info.channels < 1 || outputRate <= 0) return false;
  if (info.samplerate < LowestRate || info.samplerate > HighestRate) return false;
  opened->channels = info.channels;
  // 22050 Hz played at 44100 Hz gives half a source frame, 0x80000000. Widening to 64 bits before
  // the shift keeps the high bits.
  step_ = (uint64_t(info.samplerate) << FractionBits) / uint64_t(outputRate);
  file_ = std::move(opened);
  return true;
}

// Whether the source frame `ahead` frames past the current position is there, reading
// the file when it is not (frames already passed are dropped then).
bool TrackDecoder::Available(uint64_t ahead) {
  if (source_.size() / 2 > (position_ >> FractionBits) + ahead) return true;
  // A step above one can carry the position past everything read. Then only the frames held are
  // dropped and the excess stays in position_: at 4097 with 4096 held, it becomes 1.
  const size_t passed = std::min<size_t>(position_ >> FractionBits, source_.size() / 2);
  source_.erase(source_.begin(), source_.begin() + 2 * static_cast<long>(passed));
  position_ -= uint64_t(passed) << FractionBits;
  const uint64_t needed = (position_ >> FractionBits) + ahead;
  while (!ended_ && source_.size() / 2 <= needed) ReadPiece();
  return source_.size() / 2 > needed;
}

void TrackDecoder::ReadPiece() {
  File& f = *file_;
  f.raw.resize(PieceFrames * size_t(f.channels));
  const sf_count_t got = sf_readf_short(f.handle, f.raw.data(), PieceFrames);
  if (got <= 0) ended_ = true;
  for (sf_count_t i = 0; i < got; ++i) {
    const int16_t* frame = f.raw.data() + i * f.channels;
    source_.push_back(frame[0]);
    source_.push_back(frame[f.channels > 1 ? 1 : 0]);
  }
}

size_t TrackDecoder::Read(int16_t* out, size_t frames) {
  if (!file_) return 0;
  size_t made = 0;
  for (; made < frames && Available(0); ++made) {
    const bool hasNext = Available(1);  // the last frame has no successor: it is held
    // Taken after both Available calls, since either may drop frames and rebase position_.
    const uint64_t at = position_ >> FractionBits;
    const uint64_t fraction = hasNext ? position_ & ((uint64_t(1) << FractionBits) - 1) : 0;
    for (size_t c = 0; c < 2; ++c) {
      const int16_t a = source_[2 * at + c];
      out[2 * made + c] = hasNext ? Between(a, source_[2 * (at + 1) + c], fraction) : a;
    }
    position_ += step_;
  }
  return made;
}

}  // namespace platform
