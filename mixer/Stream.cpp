#include "mixer/Stream.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A ring of queued frames; its storage is taken when the stream starts.
struct Stream {
  std::vector<int16_t> ring;  // 2 * MixerStreamCapacity values while playing
  uint32_t head = 0;          // first queued frame
  uint32_t queued = 0;
  uint16_t generation = 0;
  bool playing = false;
};

struct StreamTable {
  int32_t rate = 0;
  std::array<Stream, MixerMaxStreams> streams{};
};

// Never destroyed, like the mixer's own state: a player closed at exit still finds it.
StreamTable& Table() {
  static StreamTable& table = *new StreamTable;
  return table;
}

// Low bits: the slot; the rest: the generation, never 0 so no handle is 0.
constexpr uint32_t SlotBits = 2;
constexpr uint32_t SlotMask = (1u << SlotBits) - 1;
constexpr uint32_t Generations = (1u << (16 - SlotBits)) - 1;
static_assert(MixerMaxStreams <= (1 << SlotBits));

uint16_t Handle(uint32_t slot, uint16_t generation) {
  return static_cast<uint16_t>((generation << SlotBits) | slot);
}

Stream* Find(uint16_t handle) {
  Stream& s = Table().streams[handle & SlotMask];
  return s.playing && Handle(handle & SlotMask, s.generation) == handle ? &s : nullptr;
}

void End(Stream& s) {
  s.playing = false;
  s.ring = {};
  s.head = 0;
  s.queued = 0;
}

// Adds up to `frames` queued frames of `s` to the bus and drops them from the ring.
void MixInto(Stream& s, float* left, float* right, uint32_t frames) {
  const uint32_t take = std::min(frames, s.queued);
  for (uint32_t k = 0; k < take; ++k) {
    const uint32_t at = 2 * ((s.head + k) % MixerStreamCapacity);
    left[k] += static_cast<float>(s.ring[at]);
    right[k] += static_cast<float>(s.ring[at + 1]);
  }
  s.head = (s.head + take) % MixerStreamCapacity;
  s.queued -= take;
}

}  // namespace

int32_t MixerOutputRate() { return Table().rate; }

uint16_t MixerPlayStream() {
  StreamTable& t = Table();
  if (t.rate == 0) return 0;
  for (uint32_t slot = 0; slot < t.streams.size(); ++slot) {
    Stream& s = t.streams[slot];
    if (s.playing) continue;
    s.generation = static_cast<uint16_t>(s.generation % Generations + 1);
    s.ring.assign(2 * size_t(MixerStreamCapacity), 0);
    s.playing = true;
    return Handle(slot, s.generation);
  }
  return 0;
}

uint32_t MixerQueueStream(uint16_t handle, const int16_t* frames, uint32_t count) {
  Stream* s = Find(handle);
  if (s == nullptr) return 0;
  const uint32_t take = std::min(count, MixerStreamCapacity - s->queued);
  for (uint32_t k = 0; k < take; ++k) {
    const uint32_t at = 2 * ((s->head + s->queued + k) % MixerStreamCapacity);
    s->ring[at] = frames[2 * k];
    s->ring[at + 1] = frames[2 * k + 1];
  }
  s->queued += take;
  return take;
}

uint32_t MixerStreamQueued(uint16_t handle) {
  const Stream* s = Find(handle);
  return s != nullptr ? s->queued : 0;
}

void MixerStopStream(uint16_t handle) {
  if (Stream* s = Find(handle)) End(*s);
}

namespace mixer {

void ResetStreams(int32_t outputRate) {
  EndStreams();
  Table().rate = outputRate;
}

void EndStreams() {
  for (Stream& s : Table().streams) {
    if (s.playing) End(s);
  }
}

void MixStreams(float* left, float* right, uint32_t frames) {
  for (Stream& s : Table().streams) {
    if (s.playing) MixInto(s, left, right, frames);
  }
}

}  // namespace mixer
