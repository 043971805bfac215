/*
 * Keeps the mixer's one shared state and turns voices and streams into 16-bit stereo blocks.
 * MixerOpen fixes the output rate and must succeed before a voice or an output can start;
 * MixerSetSampleBase must also come before the first voice. A start record becomes a voice by way
 * of MixerPlaySampleAtRate, which checks its data range and works out step and gain. MixerFillDS
 * and MixerRender advance the same voices through RenderBlock, the one for the output's demand,
 * the other into a caller's buffer.
 */
#include "mixer/Mixer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "mixer/BusTap.h"
#include "mixer/MixKernel.h"
#include "mixer/StartRecord.h"
#include "mixer/Stream.h"
#include "mixer/Voices.h"
#include "platform/Platform.h"

namespace {

constexpr int32_t LowestRate = 8000;
constexpr int32_t HighestRate = 192000;
static_assert(MixerHighestRate == uint64_t(mixer::MaxStepFrames) * HighestRate);
constexpr uint32_t UnshiftedPitch = 32768;

struct MixerState {
  bool open = false;
  int32_t rate = 0;
  int32_t error = MixerOk;
  bool simd = false;
  int32_t resampler = MixerResamplerSinc;
  const uint8_t* sampleBase = nullptr;
  size_t sampleBaseSize = 0;
  mixer::VoiceTable voices;
  std::unique_ptr<platform::AudioOutput> output;
  alignas(32) std::array<float, mixer::BlockFrames> left{};
  alignas(32) std::array<float, mixer::BlockFrames> right{};
  std::array<int16_t, 2 * mixer::BlockFrames> pcm{};
};

// Never destroyed: an output still open at exit must not outlive its host's teardown.
MixerState& State() {
  static MixerState& state = *new MixerState;
  return state;
}

// Mixes up to one block into `out` and advances the voices.
void RenderBlock(MixerState& s, int16_t* out, uint32_t frames) {
  // Streams are added onto the bus, so it must start from zero or the last block could sound
  // again. `frames` must not exceed BlockFrames, the size of both arrays.
  std::fill_n(s.left.begin(), frames, 0.0f);
  std::fill_n(s.right.begin(), frames, 0.0f);
  mixer::MixVoices(s.voices, s.left.data(), s.right.data(), frames, s.simd);
  mixer::MixStreams(s.left.data(), s.right.data(), frames);
  (s.simd ? mixer::BusToPcmSimd : mixer::BusToPcmPortable)(s.left.data(), s.right.data(), frames, out);
  // The tap comes last because it takes the finished PCM along with the float bus.
  mixer::TapBus(s.left.data(), s.right.data(), out, frames);
}

// The voice's data, or null when the record's range lies outside the sample base.
const int16_t* VoiceData(const MixerState& s, const mixer::StartFields& fields) {
  // Length counts 16-bit samples, two bytes each: offset 100 with length 50 ends at byte 200. In
  // 64 bits the sum cannot wrap round to a small value that would pass.
  const uint64_t end = uint64_t(fields.dataOffset) + 2 * uint64_t(fields.length);
  const bool inside = s.sampleBase != nullptr && end <= s.sampleBaseSize;
  if (!inside || fields.length < 2 || fields.dataOffset % 2 != 0) return nullptr;
  return reinterpret_cast<const int16_t*>(s.sampleBase + fields.dataOffset);
}

// Voice frames per output frame in 16.16, held at the fastest; 0 for a rate too low.
uint32_t Step(uint32_t rate, int32_t outputRate) {
  // A 22050 Hz voice at 44100 Hz output steps by 32768, half a sample per frame. At 192000 Hz
  // output a rate of 2 gives 131072 / 192000, which truncates to 0. `outputRate` must not be 0.
  const uint64_t step = (uint64_t(rate) << 16) / uint64_t(outputRate);
  return static_cast<uint32_t>(std::min<uint64_t>(step, uint64_t(mixer::MaxStepFrames) << 16));
}

}  // namespace

void MixerSetResampler(int32_t resampler) {
  // The -1 that MixerResamplerNamed gives for an unknown name leaves the choice as it was.
  if (resampler == MixerResamplerSinc || resampler == MixerResamplerLinear) State().resampler = resampler;
}

int32_t MixerResamplerNamed(const char* name) {
  if (std::strcmp(name, "sinc") == 0) return MixerResamplerSinc;
  return std::strcmp(name, "linear") == 0 ? MixerResamplerLinear : -1;
}

void MixerOpen(int32_t /*voices*/, int32_t rate) {
  MixerState& s = State();
  s.output.reset();
  s.voices.Clear();
  s.simd = false;
  s.open = rate >= LowestRate && rate <= HighestRate;
  s.rate = s.open ? rate : 0;
  s.error = s.open ? MixerOk : MixerBadRate;
  // After a bad rate this passes 0, which makes MixerPlayStream refuse new streams too.
  mixer::ResetStreams(s.rate);
}

int32_t MixerError() { return State().error; }

void MixerEnableMMX() {
  MixerState& s = State();
  s.simd = mixer::SimdKernelsAvailable();
  // Replaces the status MixerOpen left, so a bad rate must be read from MixerError before this
  // call.
  s.error = s.simd ? MixerAccelerated : MixerNotAccelerated;
}

void MixerOpenDS() {
  MixerState& s = State();
  if (s.open && !s.output) s.output = platform::host().OpenAudioOutput(s.rate);
}

void MixerCloseDS() {
  MixerState& s = State();
  // The open flag and rate stay, so MixerOpenDS can open an output again without another
  // MixerOpen.
  s.output.reset();
  s.voices.Clear();
  mixer::EndStreams();
}

void MixerFillDS(int32_t /*minFill*/, int32_t /*maxFill*/) {
  MixerState& s = State();
  if (!s.output) return;
  uint32_t wanted = s.output->FramesWanted();
  if (wanted == 0) {
    if (s.voices.Active() > 0) platform::host().WaitBriefly();
    return;
  }
  while (wanted > 0) {
    // `pcm` holds one block, so a larger demand is rendered and written in pieces.
    const uint32_t frames = std::min(wanted, mixer::BlockFrames);
    RenderBlock(s, s.pcm.data(), frames);
    s.output->Write(s.pcm.data(), frames);
    wanted -= frames;
  }
}

int32_t MixerActiveVoices() { return State().voices.Active(); }

int32_t MixerOutputOpen() { return State().output ? 1 : 0; }

uint32_t MixerLongestVoiceMs() {
  const MixerState& s = State();
  if (s.rate == 0) return 0;
  // Rounds up, so a single frame left at 44100 Hz still counts as 1 ms, not 0.
  const uint64_t ms = (uint64_t(s.voices.LongestRemainingFrames()) * 1000 + uint64_t(s.rate) - 1) / uint64_t(s.rate);
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

void MixerSetSampleBase(const void* base, size_t size) {
  MixerState& s = State();
  s.sampleBase = static_cast<const uint8_t*>(base);
  s.sampleBaseSize = base != nullptr ? size : 0;
}

MixerVoiceHandle MixerPlaySample(const void* startRecord, int32_t flag) {
  const MixerState& s = State();
  if (!s.open) return 0;
  const uint64_t pitch = mixer::ReadStartRecord(startRecord).pitch;
  // A pitch of 65536 at 44100 Hz output gives 88200. The product needs 64 bits, and the cap below
  // keeps a huge result from wrapping to a low rate.
  const uint64_t rate = pitch * uint64_t(s.rate) / UnshiftedPitch;
  return MixerPlaySampleAtRate(startRecord, flag, static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX)));
}

MixerVoiceHandle MixerPlaySampleAtRate(const void* startRecord, int32_t /*flag*/, uint32_t rate) {
  MixerState& s = State();
  if (!s.open) return 0;
  const mixer::StartFields fields = mixer::ReadStartRecord(startRecord);
  mixer::VoiceStart start;
  start.data = VoiceData(s, fields);
  start.length = fields.length;
  start.step = Step(rate, s.rate);
  start.gain = mixer::VoiceGain(fields.volume, fields.pan);
  start.tag = MixerVoiceTag();
  if (start.data == nullptr || start.step == 0) return 0;
  // The table is picked from the step once, at the start, and only after a zero step has been
  // refused.
  if (s.resampler == MixerResamplerSinc) start.sinc = &mixer::SincBankFor(start.step);
  return s.voices.Start(start);
}

void MixerStopSample(MixerVoiceHandle handle, int32_t /*flag*/) { State().voices.Stop(handle); }

void MixerRender(int16_t* frames, uint32_t count) {
  MixerState& s = State();
  for (uint32_t done = 0; done < count;) {
    const uint32_t block = std::min(count - done, mixer::BlockFrames);
    RenderBlock(s, frames + 2 * done, block);
    done += block;
  }
}
