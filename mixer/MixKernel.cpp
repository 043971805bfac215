/*
 * Picks the portable kernel for a voice and turns the float bus into interleaved 16-bit frames.
 */
#include "mixer/MixKernel.h"

#include <algorithm>
#include <cmath>

namespace mixer {

void MixVoicePortable(const KernelJob& job, float* left, float* right) {
  (job.sinc != nullptr ? MixSincFramesPortable : MixLinearFramesPortable)(job, 0, left, right);
}

namespace {
int16_t ToPcm(float v) {
  // Clamping first keeps the rounded value within int16_t: 40000 becomes 32767.
  return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f)));
}
}  // namespace

void BusToPcmPortable(const float* left, const float* right, uint32_t frames, int16_t* out) {
  for (uint32_t k = 0; k < frames; ++k) {
    out[2 * k] = ToPcm(left[k]);
    out[2 * k + 1] = ToPcm(right[k]);
  }
}

}  // namespace mixer
