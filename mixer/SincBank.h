// Coefficient tables of the band-limited resampler: a Kaiser-windowed sinc in 256
// phases per sample, one table per quarter octave of playback speed above the output
// rate, so that a voice played faster has its cutoff lowered with it and does not
// alias. Values are 16-bit, scaled so that no sum of a 16-bit window times a row's
// weights or its slopes can leave 32 bits: the kernels add them as integers, exactly and
// in any order. A position takes its nearest phase, and the middle taps, where the
// weights change the most, follow the rest of the fraction along their slopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace mixer {

constexpr int SincPhaseBits = 8;
constexpr uint32_t SincPhases = 1u << SincPhaseBits;
constexpr int SincRestBits = 16 - SincPhaseBits;
constexpr uint32_t SincHalfPhase = 1u << (SincRestBits - 1);
// Taps at or below the output rate; faster voices get more, up to SincMaxTaps.
constexpr uint32_t SincBaseTaps = 32;
constexpr uint32_t SincMaxTaps = 256;

// Rows start on cache lines, so that a row's loads never straddle two.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t Alignment{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, Alignment); }
  bool operator==(const CacheLineAllocator&) const = default;
};

struct SincBank {
  uint32_t taps = 0;  // a multiple of 16
  uint32_t slopes = 0;  // SlopesFor(taps)
  // One row per phase: `taps` weights, then for the `slopes` middle taps (SlopeFirst()
  // on) the change of each weight over one phase, as a derivative. A position takes
  // the phase nearest it, which may be the next sample's first: tap t weighs the sample
  // at (nearest >> 16) + t - (taps / 2 - 1), nearest = position + SincHalfPhase.
  // Rows are whole multiples of 32 bytes.
  std::vector<int16_t, CacheLineAllocator<int16_t>> rows;
  float unit = 0;  // the value of one step of the coefficients: 1 / scale

  // The middle half of the taps, rounded up to a multiple of 16.
  static constexpr uint32_t SlopesFor(uint32_t taps) { return (taps / 2 + 15) / 16 * 16; }
  // Twice the taps, the rest after the slopes unused: a power of two at the base taps,
  // so a row is found by a shift.
  static constexpr uint32_t StrideFor(uint32_t taps) { return 2 * taps; }
  uint32_t Stride() const { return StrideFor(taps); }
  // How far a window reaches from the sample at (position >> 16), back and ahead.
  uint32_t Back() const { return taps / 2 - 1; }
  uint32_t Ahead() const { return taps / 2 + 1; }
  uint32_t SlopeFirst() const { return (taps - slopes) / 2; }
  const int16_t* Row(uint32_t phase) const { return rows.data() + std::size_t(phase) * Stride(); }
};

// The table for a voice advancing `step` (16.16) samples per output frame. Built on
// first use and kept; safe to call from several threads.
const SincBank& SincBankFor(uint32_t step);

}  // namespace mixer
