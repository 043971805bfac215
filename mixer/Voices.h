// The table of sounding voices and their advance through a block of the mix bus.
#pragma once

#include <array>
#include <cstdint>

#include "mixer/MixKernel.h"
#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"

namespace mixer {

struct VoiceStart {
  const int16_t* data = nullptr;
  uint32_t length = 0;  // samples, at least 2
  uint32_t step = 0;    // voice samples per output frame, 16.16, 1 .. MaxStepFrames << 16
  StereoGain gain;
  uint8_t tag = 0;      // the source it sounds for (mixer/BusTap.h)
};

class VoiceTable;

// Per-tag buffers of a block (MaxVoiceTags rows) and one block of scratch, left and right.
struct SourceBuffers {
  float* const* left = nullptr;
  float* const* right = nullptr;
  float* scratchLeft = nullptr;
  float* scratchRight = nullptr;
};
// The voices of a block into the bus, by source when a bus listener asks (BusTap.cpp).
void MixVoices(VoiceTable& voices, float* left, float* right, uint32_t frames, bool simd);
// Hands a finished block to the bus listener, if any.
void TapBus(const float* left, const float* right, const int16_t* pcm, uint32_t frames);

class VoiceTable {
 public:
  // Returns the new voice's handle, or 0 when every voice sounds.
  uint16_t Start(const VoiceStart& start);
  // Starts the fade-out of the voice; stale handles do nothing.
  void Stop(uint32_t handle);
  void Clear();
  int32_t Active() const { return active_; }
  // Adds the next `frames` (at most BlockFrames) of every voice to the bus and
  // advances them; voices that reach their end or finish fading stop sounding.
  void MixBlock(float* left, float* right, uint32_t frames, bool simd);
  // The same, and each voice's part also added to the buffers of its tag. Each voice is
  // mixed alone into the scratch buffers first; adding that to the bus adds the same
  // values a direct mix adds, so the bus keeps its bits.
  void MixBlockBySource(float* left, float* right, const SourceBuffers& sources, uint32_t frames, bool simd);

 private:
  struct Voice {
    VoiceStart source;
    uint64_t pos = 0;          // 16.16 position in source.data
    uint32_t fadeLeft = 0;     // frames left of the stop ramp; 0 when not stopping
    uint16_t generation = 0;
    bool sounding = false;
  };

  static uint16_t Handle(uint32_t slot, uint16_t generation);
  static KernelJob NextJob(const Voice& voice, uint32_t want);
  Voice* Find(uint32_t handle);
  void MixVoice(Voice& voice, float* left, float* right, uint32_t frames, bool simd);
  void Advance(Voice& voice, uint32_t frames);

  std::array<Voice, MixerMaxVoices> voices_{};
  int32_t active_ = 0;
};

}  // namespace mixer
