// Offline taps on the mix bus, for renders that keep more than the 16-bit output: a
// listener sees every block of the float bus beside the 16-bit frames made from it,
// and, when it asks for sources, each source's part of the block on its own.
//
// A source is a small tag that the voice takes when it starts (MixerSetVoiceTag); with
// sources asked for, every voice's part is also added to its tag's buffer. The bus
// keeps the same bits either way, and without a listener nothing here runs.
#pragma once

#include <cstdint>

namespace mixer {

constexpr uint32_t MaxVoiceTags = 32;

// A block of the bus in 16-bit units (32767 full scale), not yet held at the limits.
struct BusBlock {
  const float* left = nullptr;
  const float* right = nullptr;
  const int16_t* pcm = nullptr;  // the interleaved 16-bit frames the output gets
  uint32_t frames = 0;
  // With sources asked for: the voices of tag t alone, in sourceLeft[t], sourceRight[t].
  const float* const* sourceLeft = nullptr;
  const float* const* sourceRight = nullptr;
  // Bit t set: a voice of tag t sounded in the block. The other tags' rows are zeros.
  uint32_t sourcesSounding = 0;
};

class BusListener {
 public:
  virtual ~BusListener() = default;
  virtual void Block(const BusBlock& block) = 0;
};

}  // namespace mixer

// The tag of the voices started from now on; tags at or above MaxVoiceTags count as
// the last one. A new listener or MixerOpen resets it to 0.
void MixerSetVoiceTag(uint32_t tag);
uint8_t MixerVoiceTag();
// Installs (or, with null, removes) the listener; `bySource` asks for each tag's part.
void MixerSetBusListener(mixer::BusListener* listener, bool bySource);
