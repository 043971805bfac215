#include "platform/controllers/ClockOut.h"

namespace controllers {

namespace {
constexpr uint8_t kClock = 0xF8, kStart = 0xFA, kStop = 0xFC, kSongPosition = 0xF2;
}

ClockOut::~ClockOut() {
  if (clock_.running) sink_.Send({kStop});
}

void ClockOut::Change(const platform::SongClock& clock) {
  if (clock_.running) sink_.Send({kStop});
  clock_ = clock;
  sent_ = 0;
  if (!clock_.running) return;
  if (clock_.ticksPerQuarter <= 0) {  // a song without a division has no beat to follow
    clock_.running = false;
    return;
  }
  sink_.Send({kSongPosition, 0, 0});
  sink_.Send({kStart});
  Service(clock_.startTime);
}

void ClockOut::Service(uint32_t now) {
  if (!clock_.running) return;
  // The engine's own formula, its product in 64 bits as the engine takes it, so the
  // pulses are the song's for days.
  const uint64_t elapsed = now - clock_.startTime;
  const auto ticks = static_cast<uint32_t>((elapsed * static_cast<uint32_t>(clock_.tickRate)) >> 8);
  // Pulse k falls on tick k x division / 24; pulse 0 on the start.
  const uint64_t due = static_cast<uint64_t>(ticks) * PulsesPerQuarter / static_cast<uint64_t>(clock_.ticksPerQuarter) + 1;
  for (; sent_ < due; ++sent_) sink_.Send({kClock});
}

}  // namespace controllers
