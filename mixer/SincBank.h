// Coefficient tables of the band-limited resampler: a Kaiser-windowed sinc in 256
// phases per sample, one table per quarter octave of playback speed above the output
// rate, so that a voice played faster has its cutoff lowered with it and does not
// alias. Values are 16-bit, scaled so that no sum of a 16-bit window can leave 32 bits:
// the kernels add them as integers, exactly and in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mixer {

constexpr int SincPhaseBits = 8;
constexpr uint32_t SincPhases = 1u << SincPhaseBits;
// Taps at or below the output rate; faster voices get more, up to SincMaxTaps.
constexpr uint32_t SincBaseTaps = 32;
constexpr uint32_t SincMaxTaps = 256;

struct SincBank {
  uint32_t taps = 0;  // a multiple of 16
  // Per phase p, `taps` values of phase p then `taps` differences to phase p + 1.
  // Tap t weighs the sample at (position >> 16) + t - (taps / 2 - 1).
  std::vector<int16_t> rows;
  float unit = 0;  // the value of one step of the coefficients: 1 / scale

  const int16_t* Row(uint32_t phase) const { return rows.data() + std::size_t(phase) * 2 * taps; }
};

// The table for a voice advancing `step` (16.16) samples per output frame. Built on
// first use and kept; safe to call from several threads.
const SincBank& SincBankFor(uint32_t step);

}  // namespace mixer
