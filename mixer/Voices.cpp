#include "mixer/Voices.h"

#include <algorithm>

#include "mixer/MixKernel.h"

namespace mixer {

namespace {
// A handle is the voice's serial number above its slot. 57 bits of serial do not run
// out in any run of the program, so a handle never names a later voice; 16-bit handles
// with a per-slot generation came round again after 510 starts in one slot.
constexpr uint32_t SlotBits = 7;
constexpr uint64_t SlotMask = (1u << SlotBits) - 1;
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

MixerVoiceHandle VoiceTable::Start(const VoiceStart& start) {
  for (uint32_t slot = 0; slot < voices_.size(); ++slot) {
    Voice& voice = voices_[slot];
    if (voice.sounding) continue;
    // Serial numbers start at 1, so no handle is 0.
    const MixerVoiceHandle handle = ++started_ << SlotBits | slot;
    voice = Voice{start, 0, 0, handle, true};
    ++active_;
    return handle;
  }
  return 0;
}

VoiceTable::Voice* VoiceTable::Find(MixerVoiceHandle handle) {
  const uint64_t slot = handle & SlotMask;
  if (handle == 0 || slot >= voices_.size()) return nullptr;
  Voice& voice = voices_[slot];
  return voice.sounding && voice.handle == handle ? &voice : nullptr;
}

uint32_t VoiceTable::LongestRemainingFrames() const {
  uint64_t longest = 0;
  for (const Voice& voice : voices_) {
    if (!voice.sounding) continue;
    const uint64_t end = EndPosition(voice.source);
    uint64_t frames = voice.pos >= end ? 0 : (end - voice.pos + voice.source.step - 1) / voice.source.step;
    if (voice.fadeLeft > 0) frames = std::min<uint64_t>(frames, voice.fadeLeft);
    longest = std::max(longest, frames);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(longest, UINT32_MAX));
}

void VoiceTable::Stop(MixerVoiceHandle handle) {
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

uint32_t VoiceTable::MixBlockBySource(float* left, float* right, const SourceBuffers& sources, uint32_t frames, bool simd) {
  uint32_t sounding = 0;
  for (Voice& voice : voices_) {
    if (!voice.sounding) continue;
    const uint32_t bit = 1u << voice.source.tag;
    float* const tagL = sources.left[voice.source.tag];
    float* const tagR = sources.right[voice.source.tag];
    const bool alone = (sounding & bit) == 0;
    float* const partL = alone ? tagL : sources.scratchLeft;
    float* const partR = alone ? tagR : sources.scratchRight;
    if (!alone) {
      std::fill_n(partL, frames, 0.0f);
      std::fill_n(partR, frames, 0.0f);
    }
    MixVoice(voice, partL, partR, frames, simd);
    for (uint32_t k = 0; k < frames; ++k) {
      left[k] += partL[k];
      right[k] += partR[k];
    }
    if (!alone) {
      for (uint32_t k = 0; k < frames; ++k) {
        tagL[k] += partL[k];
        tagR[k] += partR[k];
      }
    }
    sounding |= bit;
  }
  return sounding;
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
  job.sinc = source.sinc;
  const float scale = source.sinc != nullptr ? source.sinc->unit : InterpolationScale;
  job.gainL = source.gain.left * scale;
  job.gainR = source.gain.right * scale;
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

// A sinc window reaches SincBank::Back() samples back and Ahead() ahead. Where that
// leaves the data the job reads a copy with silence outside, for at most EdgeRun
// samples; so a voice starts from silence and nothing outside its data is read.
void VoiceTable::KeepWindowInside(const Voice& voice, KernelJob& job) {
  const uint32_t back = job.sinc->Back(), ahead = job.sinc->Ahead();
  const uint64_t base = voice.pos >> 16;
  const uint64_t length = voice.source.length;
  if (base >= back && length > ahead) {
    // Frames whose window ends inside the data.
    const uint64_t limit = uint64_t(length - ahead) << 16;
    const uint64_t inside = voice.pos >= limit ? 0 : (limit - voice.pos + job.step - 1) / job.step;
    if (inside > 0) {
      job.frames = static_cast<uint32_t>(std::min<uint64_t>(job.frames, inside));
      return;
    }
  }
  const int64_t from = int64_t(base) - back;
  for (size_t j = 0; j < edge_.size(); ++j) {
    const int64_t i = from + int64_t(j);
    edge_[j] = i >= 0 && i < int64_t(length) ? voice.source.data[i] : int16_t{0};
  }
  const uint64_t runEnd = (base + EdgeRun) << 16;
  const uint64_t frames = (runEnd - voice.pos + job.step - 1) / job.step;
  job.frames = static_cast<uint32_t>(std::min<uint64_t>(job.frames, frames));
  job.data = edge_.data() + back;
}

void VoiceTable::MixVoice(Voice& voice, float* left, float* right, uint32_t frames, bool simd) {
  uint32_t done = 0;
  while (voice.sounding && done < frames) {
    KernelJob job = NextJob(voice, frames - done);
    if (job.sinc != nullptr) KeepWindowInside(voice, job);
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
