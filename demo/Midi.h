// MIDI parts of the demo songs: notes and raw events in song ticks (480 a quarter
// note), written as format 0 Standard MIDI Files or listed inline in a manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

constexpr uint32_t Ppq = 480;
constexpr uint32_t Beat = Ppq;
constexpr uint32_t Sixteenth = Ppq / 4;
constexpr uint32_t Eighth = Ppq / 2;

struct Event {
  uint32_t time = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

class Part {
 public:
  void Note(uint32_t at, uint32_t length, uint8_t channel, int key, int velocity);
  void Raw(uint32_t at, uint8_t status, uint8_t data1, uint8_t data2);
  // In time order; at equal times note-offs come first, so a repeated key starts again.
  std::vector<Event> Events() const;
  bool Empty() const { return events_.empty(); }

 private:
  std::vector<Event> events_;
};

bool WriteSmf(const std::string& path, const Part& part);

}  // namespace demo
