// AVX2 kernels, chosen at run time so the same binary runs on processors without.
// They round exactly as the portable loops do, so output is the same bits either way.
#include "mixer/MixKernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DUBREL_MIXER_AVX2 1
#include <immintrin.h>
#endif

namespace mixer {

#if DUBREL_MIXER_AVX2

// Lets single functions use AVX2 in a build that does not enable it as a whole. A helper that uses
// the intrinsics needs the mark as well, or it does not compile there.
#define MIXER_AVX2 __attribute__((target("avx2")))

namespace {

// The frames' gains: frame k has gain + k * ramp, worked out as the portable loop
// does (no fused multiply-add), so both kernels give the same bits.
struct GainLanes {
  __m256 left, right;
  __m256 frame;  // k of each lane, as float
};

MIXER_AVX2 GainLanes StartGains(const KernelJob& job) {
  return {_mm256_set1_ps(job.gainL), _mm256_set1_ps(job.gainR), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)};
}

template <bool Ramp>
MIXER_AVX2 inline void RampGains(const KernelJob& job, GainLanes& gains) {
  // Works each gain out from the frame number; adding a step to the previous gains would round
  // differently from the portable loop. It must run once per group of eight, before the gains are
  // used, because it also moves the frame numbers on. Without a ramp the gains stay as StartGains
  // set them.
  if constexpr (Ramp) {
    gains.left = _mm256_add_ps(_mm256_set1_ps(job.gainL), _mm256_mul_ps(gains.frame, _mm256_set1_ps(job.rampL)));
    gains.right = _mm256_add_ps(_mm256_set1_ps(job.gainR), _mm256_mul_ps(gains.frame, _mm256_set1_ps(job.rampR)));
    gains.frame = _mm256_add_ps(gains.frame, _mm256_set1_ps(8.0f));
  }
}

template <bool Ramp>
MIXER_AVX2 inline void AddToBus(const KernelJob& job, __m256 value, GainLanes& gains, float* left, float* right) {
  RampGains<Ramp>(job, gains);
  _mm256_storeu_ps(left, _mm256_add_ps(_mm256_loadu_ps(left), _mm256_mul_ps(value, gains.left)));
  _mm256_storeu_ps(right, _mm256_add_ps(_mm256_loadu_ps(right), _mm256_mul_ps(value, gains.right)));
}

// pairs: per lane the two neighbours (low half first); pos: the lanes' positions.
template <bool Ramp>
MIXER_AVX2 inline void Accumulate(const KernelJob& job, __m256i pairs, __m256i pos, GainLanes& gains, float* left,
                                  float* right) {
  const __m256i fraction =
      _mm256_and_si256(_mm256_srli_epi32(pos, 16 - InterpolationBits),
                       _mm256_set1_epi32((1 << InterpolationBits) - 1));
  // Each lane holds 1 - f in its low half and f in its high half, in units of 1/16384, matching
  // the order of the samples in pairs, so one multiply-add gives the interpolated value. At
  // position 0x18000 both weights are 8192, and samples 100 and 200 give 2457600, which is 150 *
  // 16384.
  const __m256i weights = _mm256_or_si256(
      _mm256_sub_epi32(_mm256_set1_epi32(1 << InterpolationBits), fraction),
      _mm256_slli_epi32(fraction, 16));
  AddToBus<Ramp>(job, _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights)), gains, left, right);
}

MIXER_AVX2 __m256i LanePositions(const KernelJob& job) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(job.rel)),
                          _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(job.step))));
}

// At most one voice frame per output frame: a group of eight output frames reads
// nine neighbouring samples, picked from two plain loads instead of a gather.
template <bool Ramp>
MIXER_AVX2 uint32_t MixFromLoads(const KernelJob& job, float* left, float* right) {
  GainLanes gains = StartGains(job);
  __m256i pos = LanePositions(job);
  const __m256i groupStep = _mm256_set1_epi32(static_cast<int>(8 * job.step));
  uint32_t first = job.rel;
  uint32_t k = 0;
  for (; k + 8 <= job.frames; k += 8, first += 8 * job.step) {
    const uint32_t base = first >> 16;
    // The two loads touch samples base to base + 8, whether or not the group needs them all, so
    // base 100 requires readable to be at least 109. Frames left over by the break are mixed by
    // the portable loop.
    if (base + 9 > job.readable) break;
    const int16_t* p = job.data + base;
    // even holds the pairs that start at offsets 0, 2, 4 and 6, odd those at 1, 3, 5 and 7. Offset
    // 5 has half 2 and its low bit set, so it takes pair 2 of odd: samples 5 and 6. Both halves of
    // the register hold the same data, so the permute can serve every lane.
    const __m256i even = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m256i odd = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
    const __m256i local = _mm256_sub_epi32(_mm256_srli_epi32(pos, 16), _mm256_set1_epi32(static_cast<int>(base)));
    const __m256i half = _mm256_srli_epi32(local, 1);
    // Moves the low bit of the offset into the sign bit, the one bit that the blend looks at.
    const __m256 fromOdd = _mm256_castsi256_ps(_mm256_slli_epi32(local, 31));
    const __m256i pairs = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, half)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, half)), fromOdd));
    Accumulate<Ramp>(job, pairs, pos, gains, left + k, right + k);
    pos = _mm256_add_epi32(pos, groupStep);
  }
  return k;
}

template <bool Ramp>
MIXER_AVX2 uint32_t MixFromGather(const KernelJob& job, float* left, float* right) {
  GainLanes gains = StartGains(job);
  __m256i pos = LanePositions(job);
  const __m256i groupStep = _mm256_set1_epi32(static_cast<int>(8 * job.step));
  const int* words = reinterpret_cast<const int*>(job.data);
  uint32_t k = 0;
  for (; k + 8 <= job.frames; k += 8) {
    // Indices count 16-bit samples, hence the scale of 2, and each 32-bit read fetches exactly the
    // two neighbours. The job guarantees that both are readable, so no further bound is tested
    // here.
    const __m256i pairs = _mm256_i32gather_epi32(words, _mm256_srli_epi32(pos, 16), 2);
    Accumulate<Ramp>(job, pairs, pos, gains, left + k, right + k);
    pos = _mm256_add_epi32(pos, groupStep);
  }
  return k;
}

// Eight partial sums each of a frame's window times the weights of its nearest phase,
// and of the window's middle times their slopes: the integer products are exact, so
// their order does not matter.
struct PartialSums {
  __m256i atPhase, along;
};

MIXER_AVX2 inline __m256i LoadWords(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
MIXER_AVX2 inline __m256i Products(__m256i samples, const int16_t* row) {
  return _mm256_madd_epi16(samples, _mm256_load_si256(reinterpret_cast<const __m256i*>(row)));
}

// At the base taps the window is two vectors and its middle half straddles them, so it
// is put together from the two instead of loaded again.
MIXER_AVX2 inline PartialSums BaseTapsPartialSums(const int16_t* window, const int16_t* row) {
  constexpr uint32_t taps = SincBaseTaps;
  static_assert(SincBank::SlopesFor(taps) == 16 && (taps - 16) / 2 == 8);
  const __m256i low = LoadWords(window), high = LoadWords(window + 16);
  const __m256i middle = _mm256_permute2x128_si256(low, high, 0x21);
  return {_mm256_add_epi32(Products(low, row), Products(high, row + 16)), Products(middle, row + taps)};
}

MIXER_AVX2 inline PartialSums AnyTapsPartialSums(uint32_t taps, const int16_t* window, const int16_t* row) {
  const uint32_t slopes = SincBank::SlopesFor(taps);
  PartialSums sums{_mm256_setzero_si256(), _mm256_setzero_si256()};
  for (uint32_t t = 0; t < taps; t += 16) sums.atPhase = _mm256_add_epi32(sums.atPhase, Products(LoadWords(window + t), row + t));
  const int16_t* middle = window + (taps - slopes) / 2;
  for (uint32_t t = 0; t < slopes; t += 16) sums.along = _mm256_add_epi32(sums.along, Products(LoadWords(middle + t), row + taps + t));
  return sums;
}

// The window and row of the frame whose position moved on by SincHalfPhase is
// `nearest`, then its partial sums.
template <uint32_t FixedTaps>
MIXER_AVX2 inline PartialSums SincPartialSums(const int16_t* rows, uint32_t taps, uint32_t stride, const int16_t* start,
                                              uint32_t nearest) {
  if constexpr (FixedTaps == SincBaseTaps) stride = SincBank::StrideFor(SincBaseTaps);
  const int16_t* window = start + (nearest >> 16);
  const int16_t* row = rows + ((size_t(nearest) >> SincRestBits) & (SincPhases - 1)) * stride;
  if constexpr (FixedTaps == SincBaseTaps) {
    return BaseTapsPartialSums(window, row);
  } else {
    return AnyTapsPartialSums(taps, window, row);
  }
}

// Two frames' partial sums folded into one vector: per 128-bit half a0+a2, b0+b2,
// a1+a3, b1+b3. Unpacks and adds, which spread over more ports than a horizontal add.
MIXER_AVX2 inline __m256i FoldPair(__m256i a, __m256i b) {
  return _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
}

// The totals of eight frames' partial sums, frame order, from their folded pairs
// (FoldPair of frames 2i and 2i + 1).
MIXER_AVX2 inline __m256i Totals(const __m256i* pairs) {
  const __m256i first = _mm256_add_epi32(_mm256_unpacklo_epi64(pairs[0], pairs[1]), _mm256_unpackhi_epi64(pairs[0], pairs[1]));
  const __m256i last = _mm256_add_epi32(_mm256_unpacklo_epi64(pairs[2], pairs[3]), _mm256_unpackhi_epi64(pairs[2], pairs[3]));
  return _mm256_add_epi32(_mm256_permute2x128_si256(first, last, 0x20), _mm256_permute2x128_si256(first, last, 0x31));
}

// SincTowards for eight positions.
MIXER_AVX2 inline __m256 Towards(__m256i nearest) {
  const __m256i rest = _mm256_and_si256(nearest, _mm256_set1_epi32((1 << SincRestBits) - 1));
  const __m256i past = _mm256_sub_epi32(rest, _mm256_set1_epi32(SincHalfPhase));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(past), _mm256_set1_ps(1.0f / (1 << SincRestBits)));
}

// SincValue for eight frames. Positions that all lie on a phase move by nought, which
// adds nothing to the sum at the phase: their slopes need not be summed.
template <bool Between>
MIXER_AVX2 inline __m256 SincValues(const __m256i* atPhase, const __m256i* along, __m256i nearest) {
  const __m256 onPhase = _mm256_cvtepi32_ps(Totals(atPhase));
  if constexpr (!Between) return onPhase;
  return _mm256_add_ps(onPhase, _mm256_mul_ps(_mm256_cvtepi32_ps(Totals(along)), Towards(nearest)));
}

template <bool Ramp, uint32_t FixedTaps, bool Between>
MIXER_AVX2 uint32_t MixSincGroups(const KernelJob& job, float* left, float* right) {
  const uint32_t taps = job.sinc->taps;
  const int16_t* rows = job.sinc->rows.data();
  const int16_t* start = job.data - (taps / 2 - 1);
  const uint32_t stride = job.sinc->Stride();
  const uint32_t step = job.step;
  const uint32_t frames = job.frames;
  GainLanes gains = StartGains(job);
  __m256i lanes = _mm256_add_epi32(LanePositions(job), _mm256_set1_epi32(SincHalfPhase));
  const __m256i groupStep = _mm256_set1_epi32(static_cast<int>(8 * step));
  uint32_t nearest = job.rel + SincHalfPhase;
  uint32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    // Added in pairs as they come, to keep the partial sums in registers.
    __m256i atPhase[4], along[4];
#pragma GCC unroll 4
    for (int pair = 0; pair < 4; ++pair) {
      const PartialSums even = SincPartialSums<FixedTaps>(rows, taps, stride, start, nearest);
      const PartialSums odd = SincPartialSums<FixedTaps>(rows, taps, stride, start, nearest + step);
      atPhase[pair] = FoldPair(even.atPhase, odd.atPhase);
      along[pair] = FoldPair(even.along, odd.along);
      nearest += 2 * step;
    }
    AddToBus<Ramp>(job, SincValues<Between>(atPhase, along, lanes), gains, left + k, right + k);
    lanes = _mm256_add_epi32(lanes, groupStep);
  }
  return k;
}

template <bool Ramp, uint32_t FixedTaps>
MIXER_AVX2 uint32_t MixSincGroupsAt(const KernelJob& job, float* left, float* right) {
  // A voice at its sample's own rate or a whole-number multiple of it stays on phases.
  const bool onPhases = ((job.rel | job.step) & ((1u << SincRestBits) - 1)) == 0;
  return onPhases ? MixSincGroups<Ramp, FixedTaps, false>(job, left, right)
                  : MixSincGroups<Ramp, FixedTaps, true>(job, left, right);
}

template <bool Ramp>
MIXER_AVX2 void MixSincAvx2(const KernelJob& job, float* left, float* right) {
  const uint32_t done = job.sinc->taps == SincBaseTaps ? MixSincGroupsAt<Ramp, SincBaseTaps>(job, left, right)
                                                       : MixSincGroupsAt<Ramp, 0>(job, left, right);
  MixSincFramesPortable(job, done, left, right);
}

template <bool Ramp>
MIXER_AVX2 void MixLinearAvx2(const KernelJob& job, float* left, float* right) {
  // The load version needs a step of at most one sample, which keeps lane 7 within 7 samples of
  // base. At two samples per frame it would lie 14 away, beyond what was loaded, so faster jobs
  // gather.
  const uint32_t done = job.step <= (1u << 16) ? MixFromLoads<Ramp>(job, left, right)
                                               : MixFromGather<Ramp>(job, left, right);
  MixLinearFramesPortable(job, done, left, right);
}

template <bool Ramp>
MIXER_AVX2 void MixVoiceAvx2(const KernelJob& job, float* left, float* right) {
  (job.sinc != nullptr ? MixSincAvx2<Ramp> : MixLinearAvx2<Ramp>)(job, left, right);
}

MIXER_AVX2 __m256i ClampedPcm(const float* values) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(values), _mm256_set1_ps(-32768.0f)),
                                 _mm256_set1_ps(32767.0f));
  // Rounds by the current rounding mode, as std::lrint does in ToPcm, which keeps the samples
  // equal.
  return _mm256_cvtps_epi32(v);
}

}  // namespace

bool SimdKernelsAvailable() {
  return __builtin_cpu_supports("avx2");
}

MIXER_AVX2 void MixVoiceSimd(const KernelJob& job, float* left, float* right) {
  // A ramp on either side needs gains per frame; with both at zero the added k * ramp changes
  // nothing, so the shorter loop gives the same output.
  if (job.rampL != 0 || job.rampR != 0) {
    MixVoiceAvx2<true>(job, left, right);
  } else {
    MixVoiceAvx2<false>(job, left, right);
  }
}

MIXER_AVX2 void BusToPcmSimd(const float* left, const float* right, uint32_t frames, int16_t* out) {
  uint32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    const __m256i l = ClampedPcm(left + k);
    const __m256i r = ClampedPcm(right + k);
    // Per 128-bit lane the unpacks give l0 r0 l1 r1 and l2 r2 l3 r3: packed, frame order.
    const __m256i pcm = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), pcm);
  }
  // Converts the last frames - k frames: for 100 frames the loop stops at 96, leaving 4 that go to
  // out + 192.
  BusToPcmPortable(left + k, right + k, frames - k, out + 2 * k);
}

#else

bool SimdKernelsAvailable() { return false; }

// Keeps the SIMD entry points callable in every build, with the portable result.
void MixVoiceSimd(const KernelJob& job, float* left, float* right) { MixVoicePortable(job, left, right); }

void BusToPcmSimd(const float* left, const float* right, uint32_t frames, int16_t* out) {
  BusToPcmPortable(left, right, frames, out);
}

#endif

}  // namespace mixer
