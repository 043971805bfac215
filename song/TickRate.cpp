/*
 * Scales division times tempo over 60000 by 256, truncating: 480 at 120 gives 245.
 */
#include "song/TickRate.h"

#include <algorithm>

int32_t TickRateFor(int16_t division, float tempo) {
  constexpr float fastest = 2147483520.0f;  // the largest float below 2^31
  float perMs = 1.0f / (60000.0f / (static_cast<float>(division) * tempo));
  // Negated so that NaN also returns 0 and never reaches the cast.
  if (!(perMs > 0.0f)) return 0;
  return static_cast<int32_t>(std::min(perMs * 256.0f, fastest));
}
