/*
 * Mixes each block either straight through the voice table or, when a listener wants sources, also
 * into one pair of rows per tag. MixVoices leaves the rows and the mask of sounding tags in one
 * shared state, from which TapBus builds the listener's block, so TapBus has to follow MixVoices
 * for the same frames. The listener gets pointers, not copies, and the next MixVoices overwrites
 * the rows.
 */
#include "mixer/BusTap.h"

#include <algorithm>
#include <array>

#include "mixer/MixKernel.h"
#include "mixer/Voices.h"

namespace {

struct TapState {
  mixer::BusListener* listener = nullptr;
  bool bySource = false;
  uint8_t tag = 0;
  uint32_t sounding = 0;  // the tags whose rows the last block wrote
  uint32_t soundingFrames = 0;  // and its length
  alignas(32) std::array<std::array<float, mixer::BlockFrames>, mixer::MaxVoiceTags> left{};
  alignas(32) std::array<std::array<float, mixer::BlockFrames>, mixer::MaxVoiceTags> right{};
  std::array<float*, mixer::MaxVoiceTags> leftRows{};
  std::array<float*, mixer::MaxVoiceTags> rightRows{};
  alignas(32) std::array<float, mixer::BlockFrames> scratchLeft{};
  alignas(32) std::array<float, mixer::BlockFrames> scratchRight{};
};

// Never deleted, so the state outlives static destructors that may still reach it.
TapState& Tap() {
  static TapState& state = *new TapState;
  return state;
}

}  // namespace

void MixerSetVoiceTag(uint32_t tag) { Tap().tag = static_cast<uint8_t>(std::min(tag, mixer::MaxVoiceTags - 1)); }

uint8_t MixerVoiceTag() { return Tap().tag; }

void MixerSetBusListener(mixer::BusListener* listener, bool bySource) {
  TapState& t = Tap();
  t.listener = listener;
  t.bySource = listener != nullptr && bySource;
  t.tag = 0;
  t.sounding = 0;
  // With the mask at 0 the next block clears nothing, so the rows must start as zeros here.
  t.left = {};
  t.right = {};
  for (uint32_t i = 0; i < mixer::MaxVoiceTags; ++i) {
    t.leftRows[i] = t.left[i].data();
    t.rightRows[i] = t.right[i].data();
  }
}

namespace mixer {

void MixVoices(VoiceTable& voices, float* left, float* right, uint32_t frames, bool simd) {
  TapState& t = Tap();
  if (!t.bySource) {
    voices.MixBlock(left, right, frames, simd);
    return;
  }
  // Only the rows the last block wrote hold anything, and only in its frames.
  for (uint32_t i = 0; i < MaxVoiceTags; ++i) {
    // A mask of 5 clears rows 0 and 2 only.
    if ((t.sounding >> i & 1) == 0) continue;
    std::fill_n(t.leftRows[i], t.soundingFrames, 0.0f);
    std::fill_n(t.rightRows[i], t.soundingFrames, 0.0f);
  }
  const SourceBuffers sources{t.leftRows.data(), t.rightRows.data(), t.scratchLeft.data(), t.scratchRight.data()};
  t.sounding = voices.MixBlockBySource(left, right, sources, frames, simd);
  // Kept for the next clearing, whose own frame count may be shorter and would leave old samples
  // behind.
  t.soundingFrames = frames;
}

void TapBus(const float* left, const float* right, const int16_t* pcm, uint32_t frames) {
  TapState& t = Tap();
  if (t.listener == nullptr) return;
  BusBlock block{left, right, pcm, frames, nullptr, nullptr};
  if (t.bySource) {
    block.sourceLeft = t.leftRows.data();
    block.sourceRight = t.rightRows.data();
    block.sourcesSounding = t.sounding;
  }
  t.listener->Block(block);
}

}  // namespace mixer
