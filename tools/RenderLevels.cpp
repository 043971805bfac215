/*
 * Measures and scales 16-bit samples in place, both through ForEachPiece, which owns the file
 * handle, the seeking and the error text. Its callers supply only the work on one piece of bytes,
 * and only ScaleWav has the pieces written back. The header is skipped without being checked, so
 * the caller must know that the file has this layout. To normalize, measure first, pass the peak
 * to NormalizingGain and scale by the result.
 */
#include "tools/RenderLevels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tool {

namespace {

constexpr long HeaderBytes = 44;
constexpr size_t PieceBytes = size_t{1} << 16;
constexpr double FullScale = 32768.0;

// Low byte first; the cast brings back the sign, so bytes 00 80 give -32768.
int16_t SampleAt(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }

void PutSample(uint8_t* b, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  b[0] = static_cast<uint8_t>(u & 0xFF);
  b[1] = static_cast<uint8_t>(u >> 8);
}

std::string Failure(const char* doing, const std::string& path) {
  // ForEachPiece clears errno first, so a zero here means that no system call gave a reason.
  return std::string("cannot ") + doing + " " + path + ": " + (errno != 0 ? std::strerror(errno) : "it is cut short");
}

// Calls `each` on every piece of samples after the header; `write` puts the piece back.
template <typename Each>
bool ForEachPiece(const std::string& path, bool write, Each each, std::string& error) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), write ? "r+b" : "rb");
  if (f == nullptr || std::fseek(f, HeaderBytes, SEEK_SET) != 0) {
    error = Failure(write ? "write" : "read", path);
    if (f != nullptr) std::fclose(f);
    return false;
  }
  std::vector<uint8_t> piece(PieceBytes);
  long at = HeaderBytes;
  bool ok = true;
  // The mask drops an odd last byte, so `each` gets whole samples only.
  for (size_t got; ok && (got = std::fread(piece.data(), 1, piece.size(), f) & ~size_t{1}) > 0; at += static_cast<long>(got)) {
    each(piece.data(), got);
    // Reading has moved past the piece, so it goes back to `at` to overwrite it. The last seek
    // moves nothing, but C requires one between a write and the next read.
    if (write) ok = std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(piece.data(), 1, got, f) == got && std::fseek(f, 0, SEEK_CUR) == 0;
  }
  ok = ok && std::ferror(f) == 0;
  // Closing flushes what is still buffered, so a failure here counts too.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = Failure(write ? "write" : "read", path);
  return ok;
}

}  // namespace

bool MeasureWav(const std::string& path, Levels& levels, std::string& error) {
  levels = {};
  return ForEachPiece(
      path, false,
      [&levels](uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; i += 2) {
          const int v = SampleAt(bytes + i);
          levels.peak = std::max(levels.peak, std::abs(v));
          if (v == -32768 || v == 32767) ++levels.clipped;
        }
      },
      error);
}

bool ScaleWav(const std::string& path, double gain, std::string& error) {
  return ForEachPiece(
      path, true,
      [gain](uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; i += 2) {
          // Held to the range before the cast, which is undefined for values outside it: 20000 at
          // gain 2 becomes 32767, not 40000.
          const double v = std::clamp(std::round(SampleAt(bytes + i) * gain), -32768.0, 32767.0);
          PutSample(bytes + i, static_cast<int16_t>(v));
        }
      },
      error);
}

// A peak of 16384 gives a gain of about 1.78, which takes it to about 29205.
double NormalizingGain(int peak) { return peak == 0 ? 1.0 : FullScale * std::pow(10.0, -1.0 / 20.0) / peak; }

std::string LevelsLine(const Levels& levels) {
  char text[96];
  // The logarithm of zero is not finite, so silence has its own text.
  if (levels.peak == 0) {
    std::snprintf(text, sizeof text, "peak -inf dBFS, %llu clipped samples", static_cast<unsigned long long>(levels.clipped));
  } else {
    std::snprintf(text, sizeof text, "peak %.1f dBFS, %llu clipped samples", 20.0 * std::log10(levels.peak / FullScale),
                  static_cast<unsigned long long>(levels.clipped));
  }
  return text;
}

}  // namespace tool
