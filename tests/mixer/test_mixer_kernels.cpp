// The SIMD kernels against the portable ones, and what both must never do.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mixer/MixKernel.h"

namespace {

using mixer::BlockFrames;
using mixer::KernelJob;

// A KernelCase describes one mixing run, and its fields become a KernelJob over generated noise.
// ExpectSameBits runs that job through the portable and the SIMD kernel on equal starting buses
// and demands equal floats in every frame. Both parameterized suites share this path, the sinc one
// adding a bank and room for its window. The plain tests at the end compare against values worked
// out independently, since two kernels that agree could still both be wrong.
struct KernelCase {
  const char* name;
  uint32_t step;    // 16.16
  uint32_t rel;
  uint32_t frames;
  bool ramp;
};

// Found by gtest through the argument's namespace, so it must stay beside KernelCase; without it a
// failure prints the struct as raw bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// The fixed seed makes each run repeatable, and the range includes -32768, which has no positive
// counterpart in 16 bits.
std::vector<int16_t> Noise(size_t count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t> out(count);
  for (int16_t& v : out) v = static_cast<int16_t>(value(random));
  return out;
}

// Exactly the samples the job reads, in their own heap block, so a read past them is
// caught by the sanitizer build.
std::vector<int16_t> DataFor(const KernelCase& c) {
  // The last frame's position, rounded down to a sample. For "short" it is (0x2000 + 6 * 0x9000)
  // >> 16 = 3, and interpolation also needs sample 4, hence five samples in all.
  const uint64_t last = (uint64_t(c.rel) + uint64_t(c.frames - 1) * c.step) >> 16;
  return Noise(size_t(last) + 2);
}

KernelJob JobFor(const KernelCase& c, const std::vector<int16_t>& data) {
  KernelJob job;
  // The job only points into the vector, so the caller has to keep the data alive until the
  // kernels have run.
  job.data = data.data();
  job.readable = static_cast<uint32_t>(data.size());
  job.rel = c.rel;
  job.step = c.step;
  job.frames = c.frames;
  // The two gains differ, so swapped channels cannot pass unnoticed.
  job.gainL = 0.7f / 16384;
  job.gainR = 0.2f / 16384;
  if (c.ramp) {
    job.rampL = -job.gainL / 128;
    job.rampR = -job.gainR / 128;
  }
  return job;
}

void ExpectSameBits(const KernelJob& job) {
  // A bus that already holds something: the kernels add to it.
  std::vector<float> portableL(BlockFrames, 100.0f), portableR(BlockFrames, -50.0f);
  std::vector<float> simdL = portableL, simdR = portableR;
  mixer::MixVoicePortable(job, portableL.data(), portableR.data());
  mixer::MixVoiceSimd(job, simdL.data(), simdR.data());
  // Runs over the whole block, not just job.frames, so a SIMD kernel writing whole vectors past a
  // short job is caught too.
  for (uint32_t k = 0; k < BlockFrames; ++k) {
    ASSERT_EQ(simdL[k], portableL[k]) << "frame " << k;
    ASSERT_EQ(simdR[k], portableR[k]) << "frame " << k;
  }
  // Two kernels that both did nothing would agree; this shows that something was mixed.
  EXPECT_NE(portableL[0], 100.0f);
  // A job that fills the block has no frame after it, and the index would be one past the vector.
  if (job.frames < BlockFrames) {
    EXPECT_EQ(portableL[job.frames], 100.0f) << "frames past the job stay";
  }
}

class KernelAgreement : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelAgreement, SimdGivesThePortableBits) {
  // The skip returns from the test body, so the SIMD kernel is not called where it cannot run.
  if (!mixer::SimdKernelsAvailable()) {
    GTEST_SKIP() << "no SIMD kernels on this machine";
  }
  const KernelCase& c = GetParam();
  const std::vector<int16_t> data = DataFor(c);
  ExpectSameBits(JobFor(c, data));
}

// Frame counts such as 255, 249, 7 and 1 leave a remainder after whole vectors. "third" starts at
// 0xFFFF, a hair before the next sample, so its first step already carries into the whole part:
// 0xFFFF + 0x5555 = 0x15554.
INSTANTIATE_TEST_SUITE_P(
    Steps, KernelAgreement,
    ::testing::Values(KernelCase{"half", 0x8000, 0, 256, false}, KernelCase{"unshifted", 0x10000, 0x4000, 256, false},
                      KernelCase{"third", 0x5555, 0xFFFF, 255, false}, KernelCase{"odd_step", 0xBB9A, 0x123, 256, true},
                      KernelCase{"up_fifth", 0x17F8C, 0, 256, false}, KernelCase{"up_octave", 0x20000, 0x8000, 249, true},
                      KernelCase{"fastest", 64u << 16, 0x7777, 256, false}, KernelCase{"short", 0x9000, 0x2000, 7, true},
                      KernelCase{"one_frame", 0x10000, 0, 1, false}),
    [](const auto& test) { return std::string(test.param.name); });

// The sinc kernels read a window around each position: the job's data starts past
// the window's reach back, and its samples end with the last window's.
class SincKernelAgreement : public ::testing::TestWithParam<KernelCase> {};

TEST_P(SincKernelAgreement, SimdGivesThePortableBits) {
  if (!mixer::SimdKernelsAvailable()) {
    GTEST_SKIP() << "no SIMD kernels on this machine";
  }
  const KernelCase& c = GetParam();
  const mixer::SincBank& bank = mixer::SincBankFor(c.step);
  const uint32_t back = bank.Back();
  const uint64_t last = (uint64_t(c.rel) + uint64_t(c.frames - 1) * c.step) >> 16;
  // Frame positions run from 0 to last, and the windows widen that by Back() before and Ahead()
  // after; the 1 counts the sample at last itself.
  const std::vector<int16_t> data = Noise(back + size_t(last) + bank.Ahead() + 1);
  KernelJob job = JobFor(c, data);
  // Replaces the pointer JobFor set: position 0 now lies `back` samples in, so the first window
  // begins exactly at the vector's start.
  job.data = data.data() + back;
  job.sinc = &bank;
  ExpectSameBits(job);
}

// In the two phase cases step and start both have a zero low byte, so each sum keeps it zero:
// 0x4300 + 0xC100 = 0x10400.
INSTANTIATE_TEST_SUITE_P(
    Steps, SincKernelAgreement,
    ::testing::Values(KernelCase{"half", 0x8000, 0, 256, false}, KernelCase{"third", 0x5555, 0xFFFF, 255, false},
                      KernelCase{"odd_step", 0xBB9A, 0x123, 256, true}, KernelCase{"up_fifth", 0x17F8C, 0, 256, false},
                      KernelCase{"up_octave", 0x20000, 0x8000, 249, true},
                      KernelCase{"fastest", 64u << 16, 0x7777, 256, false}, KernelCase{"short", 0x9000, 0x2000, 7, true},
                      // Every position on a phase: the slopes are skipped.
                      KernelCase{"on_phases", 0xC100, 0x4300, 256, true},
                      KernelCase{"on_phases_faster", 0x18300, 0x0700, 253, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MixKernel, InterpolatesLinearlyBetweenNeighbours) {
  // A straight line stays a straight line under linear interpolation.
  std::vector<int16_t> line(300);
  // The highest value is 100 * 299 = 29900, which still fits 16 bits.
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<int16_t>(100 * i);
  for (const uint32_t step : {0x4000u, 0x8000u, 0xC000u, 0x10000u}) {
    KernelJob job;
    job.data = line.data();
    job.readable = static_cast<uint32_t>(line.size());
    job.step = step;
    job.frames = 64;
    // This gain passes samples at their own level, as the expected values below show.
    job.gainL = job.gainR = 1.0f / 16384;
    // The kernel adds to the bus, so it has to start at zero for the sums to be the voice alone.
    std::vector<float> left(BlockFrames), right(BlockFrames);
    mixer::MixVoicePortable(job, left.data(), right.data());
    for (uint32_t k = 0; k < job.frames; ++k) {
      // At step 0x4000, frame 5 stands at position 1.25, a quarter of the way from 100 to 200:
      // 125.
      ASSERT_FLOAT_EQ(left[k], 100.0f * float(k) * float(step) / 65536.0f) << "step " << step << " frame " << k;
    }
  }
}

TEST(MixKernel, BusSaturatesAndRounds) {
  // Halves go to the even neighbour, so 1.5 and 2.5 both give 2. The 1e30 values do not fit a
  // 32-bit integer either, so clamping only after such a conversion would come too late.
  const std::vector<float> left = {40000.0f, -40000.0f, 32767.4f, -32768.6f, 1.5f, 2.5f, -0.4f, 0.0f, 1e30f, 12.0f};
  const std::vector<float> right = {-1e30f, 70000.0f, 0.6f, 5.0f, -5.0f, 0.0f, 3.0f, -3.0f, 9.0f, 32767.9f};
  // Left and right alternate: the first pair is 40000 and -1e30, held to 32767 and -32768.
  const std::vector<int16_t> expected = {32767, -32768, -32768, 32767, 32767, 1, -32768, 5,
                                         2, -5, 2, 0, 0, 3, 0, -3, 32767, 9, 12, 32767};
  std::vector<int16_t> portable(2 * left.size()), simd(2 * left.size());
  mixer::BusToPcmPortable(left.data(), right.data(), uint32_t(left.size()), portable.data());
  // Checked before the skip, so the portable conversion is tested on machines without SIMD as
  // well.
  EXPECT_EQ(portable, expected);
  if (!mixer::SimdKernelsAvailable()) {
    GTEST_SKIP() << "no SIMD kernels on this machine";
  }
  mixer::BusToPcmSimd(left.data(), right.data(), uint32_t(left.size()), simd.data());
  EXPECT_EQ(simd, expected);
}

}  // namespace
