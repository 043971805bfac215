#include "tools/WavFile.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/WavHeader.h"

namespace tool {

namespace {

static_assert(std::endian::native == std::endian::little, "the samples are packed in the host's byte order");

// Bytes gathered before they go to the disk: few writes, even with a stem per source.
constexpr size_t WriteChunk = size_t(1) << 20;
// Silence shorter than this between sounds is written as zeros; a hole saves nothing
// below the file system's block and costs a write of its own.
constexpr uint64_t ShortestHole = 64 * 1024;
// The RIFF sizes are 32-bit.
constexpr uint64_t LongestFile = 0xFFFFFFFFu;

// Stereo, 24-bit PCM or 32-bit float.
platform::WavFormat FileFormat(WavFileWriter::Encoding e, int rate) {
  return e == WavFileWriter::Pcm24 ? platform::WavFormat{platform::WavFormat::Pcm, 2, rate, 24}
                                   : platform::WavFormat{platform::WavFormat::Float, 2, rate, 32};
}

bool Silent(const float* v, uint32_t frames) {
  return std::all_of(v, v + frames, [](float x) { return x == 0.0f; });
}

// A sample of the bus (16-bit units) as a 24-bit step, held at the limits and rounded
// to the nearest, ties to even, as lrint does.
float Scaled24(float v) { return std::clamp(v * 256.0f, -8388608.0f, 8388607.0f); }

// Each step's three low bytes, little-endian: four bytes stored and the next step
// written over the fourth, so `out` needs one byte to spare.
void Put24(uint8_t* out, int32_t step) { std::memcpy(out, &step, 4); }

void Pack24(const float* left, const float* right, uint32_t frames, uint8_t* out) {
  uint32_t k = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(256.0f), low = _mm_set1_ps(-8388608.0f), high = _mm_set1_ps(8388607.0f);
  for (; k + 4 <= frames; k += 4, out += 24) {
    const __m128i l = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(left + k), scale), low), high));
    const __m128i r = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(right + k), scale), low), high));
    alignas(16) int32_t steps[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(steps), _mm_unpacklo_epi32(l, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 4), _mm_unpackhi_epi32(l, r));
    for (int i = 0; i < 8; ++i) Put24(out + 3 * i, steps[i]);
  }
#endif
  for (; k < frames; ++k, out += 6) {
    Put24(out, static_cast<int32_t>(std::lrint(Scaled24(left[k]))));
    Put24(out + 3, static_cast<int32_t>(std::lrint(Scaled24(right[k]))));
  }
}

void PackFloat(const float* left, const float* right, uint32_t frames, uint8_t* out) {
  for (uint32_t k = 0; k < frames; ++k, out += 8) {
    const float l = left[k] * (1.0f / 32768.0f), r = right[k] * (1.0f / 32768.0f);
    std::memcpy(out, &l, 4);
    std::memcpy(out + 4, &r, 4);
  }
}

}  // namespace

WavFileWriter::WavFileWriter(const std::string& path, Encoding encoding, int rate, const std::string& writeTo)
    : path_(path), encoding_(encoding), format_(FileFormat(encoding, rate)) {
  fd_ = ::open((writeTo.empty() ? path : writeTo).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    failed_ = true;
    error_ = "cannot write " + path + ": " + std::strerror(errno);
    return;
  }
  const std::vector<uint8_t> header = platform::WavHeader(format_, 0);  // a stand-in until the length is known
  buffer_.reserve(WriteChunk + ShortestHole);
  buffer_.assign(header.begin(), header.end());
  end_ = buffer_.size();
}

WavFileWriter::~WavFileWriter() { Close(); }

void WavFileWriter::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  error_ = "cannot write " + path_ + ": " + why;
}

bool WavFileWriter::Reserve(uint64_t bytes) {
  if (failed_) return false;
  if (end_ + bytes <= LongestFile) return true;
  Flush();
  Fail("longer than a WAV file holds (4 GB)");
  return false;
}

void WavFileWriter::Flush() {
  if (failed_) {
    buffer_.clear();
    return;
  }
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, off_t(bufferStart_ + done));
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      Fail(std::strerror(errno));
    } else if (n == 0) {
      Fail("nothing written");
    }
  }
  written_ = bufferStart_ + done;
  bufferStart_ += buffer_.size();
  buffer_.clear();
}

void WavFileWriter::Write(const float* left, const float* right, uint32_t frames) {
  if (Silent(left, frames) && Silent(right, frames)) {
    WriteSilence(frames);
    return;
  }
  const size_t bytes = size_t(frames) * format_.FrameBytes();
  if (!Reserve(bytes)) return;
  const uint64_t gap = end_ - (bufferStart_ + buffer_.size());
  if (gap > 0 && gap < ShortestHole && !buffer_.empty()) {
    buffer_.resize(buffer_.size() + gap, 0);
  } else if (gap > 0) {
    Flush();
    bufferStart_ = end_;
  }
  const size_t at = buffer_.size();
  buffer_.resize(at + bytes + 1);  // the byte Pack24 may write past the last step
  (encoding_ == Pcm24 ? Pack24 : PackFloat)(left, right, frames, buffer_.data() + at);
  buffer_.pop_back();
  end_ += bytes;
  if (buffer_.size() >= WriteChunk) Flush();
}

void WavFileWriter::WriteSilence(uint64_t frames) {
  const uint64_t bytes = frames * format_.FrameBytes();
  if (Reserve(bytes)) end_ += bytes;
}

bool WavFileWriter::Close() {
  if (fd_ < 0) return error_.empty();
  Flush();
  if (!failed_ && end_ > written_) {  // silence at the end: the file's length says it
    if (::ftruncate(fd_, off_t(end_)) == 0) {
      written_ = end_;
    } else {
      Fail(std::strerror(errno));
    }
  }
  const uint64_t header = platform::WavHeaderBytes(format_);
  const uint64_t frameBytes = format_.FrameBytes();
  const uint64_t data = written_ > header ? (written_ - header) / frameBytes * frameBytes : 0;
  if (failed_) (void)::ftruncate(fd_, off_t(header + data));  // no part of a frame after the failure
  const std::vector<uint8_t> h = platform::WavHeader(format_, data);
  if (::pwrite(fd_, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) Fail(std::strerror(errno));
  if (::close(fd_) != 0) Fail(std::strerror(errno));
  fd_ = -1;
  return error_.empty();
}

}  // namespace tool
