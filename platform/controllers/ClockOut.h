// MIDI clock for outside gear, driven by the song clock itself: 24 pulses a quarter
// note counted from the song's ticks, so the gear stays in phase for the whole song.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace controllers {

// Where MIDI bytes go out, one message a call.
class MidiSink {
 public:
  virtual ~MidiSink() = default;
  virtual void Send(const std::vector<uint8_t>& message) = 0;
};

class ClockOut {
 public:
  static constexpr int PulsesPerQuarter = 24;

  explicit ClockOut(MidiSink& sink) : sink_(sink) {}
  ~ClockOut();  // a running clock is stopped, so no gear runs on alone
  ClockOut(const ClockOut&) = delete;
  ClockOut& operator=(const ClockOut&) = delete;

  // A start sends Song Position Pointer 0, Start and the first pulse; a stop sends Stop.
  void Change(const platform::SongClock& clock);
  // Sends the pulses the song clock has reached by host time `now`.
  void Service(uint32_t now);

  bool Running() const { return clock_.running; }
  uint64_t PulsesSent() const { return sent_; }

 private:
  MidiSink& sink_;
  platform::SongClock clock_;
  uint64_t sent_ = 0;
};

}  // namespace controllers
