/*
 * Keeps the notes in the order they are played and turns them into a MIDI file that is built whole
 * in memory before the output is opened. Write finds which sources occur, puts the tempo track
 * first and has SourceTrack go through the entire log once for each such source. The header comes
 * after that, because it holds the number of tracks. Nothing is sorted, so notes must be logged in
 * order of tick.
 */
#include "tools/NotesFile.h"

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <tuple>

#include "midi/MemMidiFile.h"

namespace tool {

namespace {

using Bytes = std::vector<uint8_t>;

// Highest byte first, as MIDI files store their numbers.
void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutDelta(Bytes& out, uint32_t delta) {
  uint8_t buf[4];
  const int n = EncodeVarLen(delta, buf);
  out.insert(out.end(), buf, buf + n);
}

void PutMeta(Bytes& out, uint32_t delta, uint8_t type, const Bytes& data) {
  PutDelta(out, delta);
  out.push_back(0xFF);
  out.push_back(type);
  // A meta event's length has the same variable-length form as a delta time.
  PutDelta(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void PutChunk(Bytes& file, const char* id, const Bytes& body) {
  file.insert(file.end(), id, id + 4);
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One source's track: its name, then its notes with the note-offs paired to their note-ons.
Bytes SourceTrack(const std::vector<PlayedNote>& notes, uint8_t source, uint32_t endTick, const std::string& name) {
  Bytes body;
  PutMeta(body, 0, 0x03, Text(name));
  // A list per event key, since the same key can be struck again before its first note-off.
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> sounding;  // (channel, event key) -> keys played
  uint32_t now = 0;
  auto put = [&](uint32_t tick, uint8_t status, uint8_t key, uint8_t velocity) {
    // Deltas are unsigned and count from this track's last event, so a tick before `now` would
    // wrap to a huge wait.
    PutDelta(body, tick - now);
    now = tick;
    body.insert(body.end(), {status, key, velocity});
  };
  for (const PlayedNote& n : notes) {
    if (n.source != source) continue;
    auto& keys = sounding[{n.channel, n.eventKey}];
    if (n.on) {
      keys.push_back(n.key);
      put(n.tick, static_cast<uint8_t>(0x90 | n.channel), n.key, n.velocity);
    } else if (!keys.empty()) {
      // The oldest note ends first: if event key 60 played 62 and then 65, the first note-off
      // releases 62. A note-off with nothing sounding is dropped.
      put(n.tick, static_cast<uint8_t>(0x80 | n.channel), keys.front(), 0x40);
      keys.erase(keys.begin());
    }
  }
  for (auto& [where, keys] : sounding) {
    // `now` wins when `endTick` lies before the last event, which keeps the delta from wrapping.
    for (uint8_t key : keys) put(std::max(endTick, now), static_cast<uint8_t>(0x80 | where.first), key, 0x40);
  }
  PutMeta(body, 0, 0x2F, {});
  return body;
}

}  // namespace

NotesRecorder::NotesRecorder() { notes_.reserve(1 << 16); }

void NotesRecorder::Played(const PlayedNote& note) { notes_.push_back(note); }

uint32_t MicrosPerQuarter(uint16_t division, int32_t tickRate) {
  if (tickRate <= 0) return 500000;
  // At division 192 and tick rate 96, 192 * 256000 / 96 gives 512000. The cap is the most the
  // tempo event's three bytes hold.
  const double micros = double(division) * 256000.0 / double(tickRate);
  return static_cast<uint32_t>(std::min(std::lround(micros), 0xFFFFFFl));
}

bool NotesRecorder::Write(const std::string& path, uint16_t division, uint32_t microsPerQuarter, uint32_t endTick,
                          const std::vector<std::string>& names) const {
  std::array<bool, NoteSource::Count> played{};
  // `source` is used as an index, so it must be below NoteSource::Count.
  for (const PlayedNote& n : notes_) played[n.source] = true;
  std::vector<Bytes> tracks;
  Bytes tempo;
  PutMeta(tempo, 0, 0x51, {static_cast<uint8_t>(microsPerQuarter >> 16), static_cast<uint8_t>(microsPerQuarter >> 8),
                           static_cast<uint8_t>(microsPerQuarter)});
  PutMeta(tempo, 0, 0x2F, {});
  tracks.push_back(tempo);
  for (uint8_t s = 0; s < NoteSource::Count; ++s) {
    if (played[s]) tracks.push_back(SourceTrack(notes_, s, endTick, s < names.size() ? names[s] : std::string()));
  }
  Bytes file;
  Bytes header;
  for (uint16_t v : {uint16_t(1), static_cast<uint16_t>(tracks.size()), division}) {
    header.push_back(static_cast<uint8_t>(v >> 8));
    header.push_back(static_cast<uint8_t>(v));
  }
  PutChunk(file, "MThd", header);
  for (const Bytes& t : tracks) PutChunk(file, "MTrk", t);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();  // a full disk shows only when the buffer goes out
  return !out.fail();
}

}  // namespace tool
