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
  const SincBank* sinc = nullptr;  // resampled by this table; null: linearly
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
  // Returns the new voice's handle, or 0 when every voice sounds. No handle is given
  // twice while the program runs.
  MixerVoiceHandle Start(const VoiceStart& start);
  // Starts the fade-out of the voice; stale handles do nothing.
  void Stop(MixerVoiceHandle handle);
  void Clear();
  int32_t Active() const { return active_; }
  // Output frames the longest sounding voice still needs to reach its end.
  uint32_t LongestRemainingFrames() const;
  // Adds the next `frames` (at most BlockFrames) of every voice to the bus and
  // advances them; voices that reach their end or finish fading stop sounding.
  void MixBlock(float* left, float* right, uint32_t frames, bool simd);
  // The same, and each voice's part also added to the buffers of its tag, which must be
  // zeros. The first voice of a tag is mixed alone into the tag's buffers, any other
  // into the scratch buffers and added to its tag's; adding that part to the bus adds
  // the same values a direct mix adds, so the bus keeps its bits. Returns the tags that
  // sounded, a bit each.
  uint32_t MixBlockBySource(float* left, float* right, const SourceBuffers& sources, uint32_t frames, bool simd);

 private:
  struct Voice {
    VoiceStart source;
    uint64_t pos = 0;          // 16.16 position in source.data
    uint32_t fadeLeft = 0;     // frames left of the stop ramp; 0 when not stopping
    MixerVoiceHandle handle = 0;
    bool sounding = false;
  };

  // Source samples an edge job may advance over; at least the fastest step.
  static constexpr uint32_t EdgeRun = MaxStepFrames;

  static KernelJob NextJob(const Voice& voice, uint32_t want);
  void KeepWindowInside(const Voice& voice, KernelJob& job);
  Voice* Find(MixerVoiceHandle handle);
  void MixVoice(Voice& voice, float* left, float* right, uint32_t frames, bool simd);
  void Advance(Voice& voice, uint32_t frames);

  std::array<Voice, MixerMaxVoices> voices_{};
  // The samples of a sinc job whose window reaches past either end of its voice's
  // data, silence outside it.
  std::array<int16_t, SincMaxTaps + EdgeRun> edge_{};
  int32_t active_ = 0;
  uint64_t started_ = 0;  // voices started so far: the serial number in every handle
};

}  // namespace mixer
