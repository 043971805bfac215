#include "mixer/Voices.h"

#include <algorithm>

#include "mixer/MixKernel.h"

namespace mixer {

namespace {
constexpr uint32_t SlotBits = 7;
constexpr uint16_t GenerationLimit = 1u << (16 - SlotBits);
static_assert(MixerMaxVoices <= (1 << SlotBits));

constexpr float InterpolationScale = 1.0f / (1 << InterpolationBits);

// Positions below this have both neighbours inside the data.
uint64_t EndPosition(const VoiceStart& source) { return uint64_t(source.length - 1) << 16; }

uint32_t FramesBeforeEnd(uint64_t pos, const VoiceStart& source) {
  const uint64_t end = EndPosition(source);
  if (pos >= end) return 0;
  const uint64_t frames = (end - pos + source.step - 1) / source.step;
  return static_cast<uint32_t>(std::min<uint64_t>(frames, BlockFrames));
}
}  // namespace

uint16_t VoiceTable::Handle(uint32_t slot, uint16_t generation) {
  return static_cast<uint16_t>(generation << SlotBits | slot);
}

uint16_t VoiceTable::Start(const VoiceStart& start) {
  for (uint32_t slot = 0; slot < voices_.size(); ++slot) {
    Voice& voice = voices_[slot];
    if (voice.sounding) continue;
    // Generations run 1 .. GenerationLimit - 1, so no handle is 0.
    const uint16_t generation = static_cast<uint16_t>(voice.generation % (GenerationLimit - 1) + 1);
    voice = Voice{start, 0, 0, generation, true};
    ++active_;
    return Handle(slot, generation);
  }
  return 0;
}

VoiceTable::Voice* VoiceTable::Find(uint32_t handle) {
  const uint32_t slot = handle & ((1u << SlotBits) - 1);
  if (handle > 0xFFFF || slot >= voices_.size()) return nullptr;
  Voice& voice = voices_[slot];
  const bool current = voice.sounding && Handle(slot, voice.generation) == handle;
  return current ? &voice : nullptr;
}

void VoiceTable::Stop(uint32_t handle) {
  Voice* voice = Find(handle);
  if (voice != nullptr && voice->fadeLeft == 0) voice->fadeLeft = MixerStopRampFrames;
}

void VoiceTable::Clear() {
  for (Voice& voice : voices_) voice.sounding = false;
  active_ = 0;
}

void VoiceTable::MixBlock(float* left, float* right, uint32_t frames, bool simd) {
  for (Voice& voice : voices_) {
    if (voice.sounding) MixVoice(voice, left, right, frames, simd);
  }
}

void VoiceTable::MixBlockBySource(float* left, float* right, const SourceBuffers& sources, uint32_t frames, bool simd) {
  float* const scratchL = sources.scratchLeft;
  float* const scratchR = sources.scratchRight;
  for (Voice& voice : voices_) {
    if (!voice.sounding) continue;
    std::fill_n(scratchL, frames, 0.0f);
    std::fill_n(scratchR, frames, 0.0f);
    float* const tagL = sources.left[voice.source.tag];
    float* const tagR = sources.right[voice.source.tag];
    MixVoice(voice, scratchL, scratchR, frames, simd);
    for (uint32_t k = 0; k < frames; ++k) {
      left[k] += scratchL[k];
      right[k] += scratchR[k];
      tagL[k] += scratchL[k];
      tagR[k] += scratchR[k];
    }
  }
}

// The voice's next run of frames within `want`: up to its end or, when fading, the
// end of its ramp, whichever comes first.
KernelJob VoiceTable::NextJob(const Voice& voice, uint32_t want) {
  const VoiceStart& source = voice.source;
  const uint64_t base = voice.pos >> 16;
  KernelJob job;
  job.data = source.data + base;
  job.readable = static_cast<uint32_t>(source.length - base);
  job.rel = static_cast<uint32_t>(voice.pos & 0xFFFF);
  job.step = source.step;
  job.frames = std::min(want, FramesBeforeEnd(voice.pos, source));
  job.gainL = source.gain.left * InterpolationScale;
  job.gainR = source.gain.right * InterpolationScale;
  if (voice.fadeLeft > 0) {
    constexpr float perFrame = 1.0f / MixerStopRampFrames;
    job.frames = std::min(job.frames, voice.fadeLeft);
    job.rampL = -job.gainL * perFrame;
    job.rampR = -job.gainR * perFrame;
    job.gainL *= static_cast<float>(voice.fadeLeft) * perFrame;
    job.gainR *= static_cast<float>(voice.fadeLeft) * perFrame;
  }
  return job;
}

void VoiceTable::MixVoice(Voice& voice, float* left, float* right, uint32_t frames, bool simd) {
  uint32_t done = 0;
  while (voice.sounding && done < frames) {
    const KernelJob job = NextJob(voice, frames - done);
    (simd ? MixVoiceSimd : MixVoicePortable)(job, left + done, right + done);
    Advance(voice, job.frames);
    done += job.frames;
  }
}

void VoiceTable::Advance(Voice& voice, uint32_t frames) {
  voice.pos += uint64_t(frames) * voice.source.step;
  bool ended = voice.pos >= EndPosition(voice.source);
  if (voice.fadeLeft > 0) {
    voice.fadeLeft -= frames;
    ended = ended || voice.fadeLeft == 0;
  }
  if (ended) {
    voice.sounding = false;
    --active_;
  }
}

}  // namespace mixer
