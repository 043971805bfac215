// The inner loops of the mixer: one voice resampled into a block of the float mix
// bus, by linear interpolation or by the windowed sinc of SincBank.h, and the bus
// turned into 16-bit stereo. A portable version of each, and SIMD versions where the
// build and the processor have them. Both round alike, so the output is the same bits
// whichever runs.
#pragma once

#include <cstdint>

#include "mixer/SincBank.h"

namespace mixer {

constexpr uint32_t BlockFrames = 256;
constexpr int InterpolationBits = 14;
// Fastest playback: voice frames per output frame.
constexpr uint32_t MaxStepFrames = 64;

// One voice's part of a block. Output frame k reads the voice at the 16.16 fixed
// point position rel + k * step from `data`. Linear: the caller guarantees that both
// neighbours of every such position lie below `readable`. Sinc: that the whole
// window of every position (SincBank::Back and Ahead) may be read, before data as well.
struct KernelJob {
  const int16_t* data = nullptr;
  uint32_t readable = 0;  // samples from data on that may be read
  const SincBank* sinc = nullptr;  // the sinc kernels' table
  uint32_t rel = 0;
  uint32_t step = 0;      // 1 .. MaxStepFrames << 16
  uint32_t frames = 0;    // output frames, at most BlockFrames
  // Gain of frame 0 and its change per frame, left and right. They include the
  // scale of the interpolated value: 2^-InterpolationBits, or the table's unit.
  float gainL = 0, gainR = 0;
  float rampL = 0, rampR = 0;
};

// Frames first .. job.frames - 1 of a job, one at a time; value(pos) is the voice
// at a position, in units of the job's gain.
template <class Value>
inline void MixFramesPortable(const KernelJob& job, uint32_t first, float* left, float* right, Value value) {
  uint32_t pos = job.rel + first * job.step;
  for (uint32_t k = first; k < job.frames; ++k, pos += job.step) {
    const float v = value(pos);
    const float fk = static_cast<float>(k);
    left[k] += v * (job.gainL + fk * job.rampL);
    right[k] += v * (job.gainR + fk * job.rampR);
  }
}

inline float LinearValue(const KernelJob& job, uint32_t pos) {
  constexpr int32_t one = 1 << InterpolationBits;
  const uint32_t i = pos >> 16;
  const int32_t f = static_cast<int32_t>((pos >> (16 - InterpolationBits)) & (one - 1));
  return static_cast<float>(job.data[i] * (one - f) + job.data[i + 1] * f);
}

// For a position moved on by SincHalfPhase: its nearest phase, and how far the position
// lies past that, in phases from -1/2 to 1/2, exact as a float.
inline uint32_t SincPhase(uint32_t nearest) { return (nearest >> SincRestBits) & (SincPhases - 1); }
inline float SincTowards(uint32_t nearest) {
  constexpr int32_t rest = (1 << SincRestBits) - 1;
  return static_cast<float>(static_cast<int32_t>(nearest & rest) - int32_t(SincHalfPhase)) * (1.0f / (1 << SincRestBits));
}

// The window times the weights of the nearest phase, and its middle times their slopes,
// as exact integers; the second moves the first by the rest of the fraction. The SIMD
// kernel takes the same float steps, so both give the same bits.
inline float SincValue(const KernelJob& job, uint32_t pos) {
  const SincBank& bank = *job.sinc;
  const uint32_t nearest = pos + SincHalfPhase;
  const int16_t* window = job.data + (nearest >> 16) - bank.Back();
  const int16_t* row = bank.Row(SincPhase(nearest));
  int32_t atPhase = 0, along = 0;
  for (uint32_t t = 0; t < bank.taps; ++t) atPhase += window[t] * row[t];
  const int16_t* slopes = row + bank.taps;
  for (uint32_t t = 0; t < bank.slopes; ++t) along += window[bank.SlopeFirst() + t] * slopes[t];
  return static_cast<float>(atPhase) + static_cast<float>(along) * SincTowards(nearest);
}

inline void MixLinearFramesPortable(const KernelJob& job, uint32_t first, float* left, float* right) {
  MixFramesPortable(job, first, left, right, [&job](uint32_t pos) { return LinearValue(job, pos); });
}

inline void MixSincFramesPortable(const KernelJob& job, uint32_t first, float* left, float* right) {
  MixFramesPortable(job, first, left, right, [&job](uint32_t pos) { return SincValue(job, pos); });
}

// By the job's table when it has one, else linearly.
void MixVoicePortable(const KernelJob& job, float* left, float* right);
// Rounds to the nearest 16-bit value, holding the sum at the limits.
void BusToPcmPortable(const float* left, const float* right, uint32_t frames, int16_t* out);

// True when this build has SIMD kernels and the processor runs them.
bool SimdKernelsAvailable();
// Only when SimdKernelsAvailable(). Same contracts as the portable ones; `left` and
// `right` need no alignment.
void MixVoiceSimd(const KernelJob& job, float* left, float* right);
void BusToPcmSimd(const float* left, const float* right, uint32_t frames, int16_t* out);

}  // namespace mixer
