/*
 * Keeps a part's events in the order they were added and sorts them by time only when they are
 * read. The file writer depends on that sorting: a MIDI file stores each time as the distance from
 * the event before, and an earlier event following a later one would make the unsigned subtraction
 * wrap.
 */
#include "demo/Midi.h"

#include <algorithm>
#include <cstdio>

namespace demo {

namespace {

// Splits the value into groups of seven bits, lowest first, then writes them highest first with
// the top bit set on all but the last: 480 becomes 0x83 0x60. Four bytes hold 28 bits, so values
// must stay below 0x10000000.
void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < 4);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

// Velocity is kept at 1 or more because a note-on with velocity 0 means a note-off in MIDI.
void Part::Note(uint32_t at, uint32_t length, uint8_t channel, int key, int velocity) {
  const auto k = static_cast<uint8_t>(std::clamp(key, 0, 127));
  events_.push_back({at, static_cast<uint8_t>(0x90 | channel), k, static_cast<uint8_t>(std::clamp(velocity, 1, 127))});
  events_.push_back({at + length, static_cast<uint8_t>(0x80 | channel), k, 64});
}

void Part::Raw(uint32_t at, uint8_t status, uint8_t data1, uint8_t data2) {
  events_.push_back({at, status, data1, data2});
}

std::vector<Event> Part::Events() const {
  std::vector<Event> sorted = events_;
  // Stable, so other events at the same time, such as the notes of a chord, keep the order they
  // were added in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
    if (a.time != b.time) return a.time < b.time;
    return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) != 0x80;
  });
  return sorted;
}

bool WriteSmf(const std::string& path, const Part& part) {
  std::vector<uint8_t> track;
  uint32_t previous = 0;
  for (const Event& e : part.Events()) {
    PutVarLen(track, e.time - previous);
    previous = e.time;
    // Three bytes go out for each event, so Raw must be given messages that have two data bytes.
    track.insert(track.end(), {e.status, e.data1, e.data2});
  }
  // A delta of 0 and the end-of-track event. It counts towards the chunk length, so it is added
  // before the size is taken.
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(Ppq >> 8), uint8_t(Ppq & 0xFF),
                               'M', 'T', 'r', 'k'};
  Put32(file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first in the test so that the file is closed even after a short write.
  return std::fclose(f) == 0 && written;
}

}  // namespace demo
