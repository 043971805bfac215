// Test fixtures for tracks: a track built from (time, message) pairs, and scripts of
// Poll or Process calls at given song times with the exact bytes each call must write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "midi/DirectionTrack.h"
#include "midi/MemMidiFile.h"
#include "midi/Track.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/VGlobal.h"

namespace tracktest {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint32_t time;
  MidiMessage message;
};

constexpr MidiMessage On(uint8_t channel, uint8_t key, uint8_t velocity = 100) {
  return {static_cast<uint8_t>(0x90 | channel), key, velocity};
}
constexpr MidiMessage Off(uint8_t channel, uint8_t key, uint8_t velocity = 64) {
  return {static_cast<uint8_t>(0x80 | channel), key, velocity};
}

// Replaces the track's messages by the entries (format 0, one track, the division).
inline void Fill(CTrack& track, const std::vector<Entry>& entries, int16_t ppq = 480) {
  CMemMidiFile& file = track.GetMemFile();
  file.Init(0, 1, ppq);
  for (const Entry& entry : entries) file.WriteMessage(entry.time, entry.message);
  file.FinishTrack();
}

// Every entry of a memory image, read from its start.
inline std::vector<std::pair<uint32_t, Bytes>> EntriesOf(CMemMidiFile& file) {
  std::vector<std::pair<uint32_t, Bytes>> entries;
  if (file.Rewind() != 0) return entries;
  uint32_t time = 0;
  MidiMessage m;
  while (file.ReadEvent(time, m) == 0) entries.push_back({time, {m.status, m.data1, m.data2}});
  return entries;
}

constexpr int16_t SongLimit = 125;  // what the engine passes with its 128-byte buffer

// The engine's buffer with a guard zone after it: a call must not write past
// maxBytes + 3.
class GuardedBuffer {
 public:
  static constexpr size_t Size = 128;
  static constexpr uint8_t Fill = 0xEE;

  GuardedBuffer() { Clear(); }
  void Clear() {
    for (uint8_t& b : bytes_) b = Fill;
  }
  uint8_t* Data() { return bytes_; }
  Bytes Written(int16_t length) const { return Bytes(bytes_, bytes_ + length); }
  bool GuardIntact(int16_t maxBytes) const {
    for (size_t i = static_cast<size_t>(maxBytes) + 3; i < sizeof bytes_; ++i) {
      if (bytes_[i] != Fill) return false;
    }
    return true;
  }

 private:
  uint8_t bytes_[Size + 64];
};

struct Call {
  int16_t result;
  Bytes bytes;
};

inline Call PollOnce(CTrack& track, uint32_t now, int16_t maxBytes = SongLimit) {
  GuardedBuffer buffer;
  int16_t length = 0;  // a poll that ends the track leaves it as it is
  int16_t result = track.Poll(now, buffer.Data(), maxBytes, length);
  EXPECT_TRUE(buffer.GuardIntact(maxBytes)) << "Poll wrote past maxBytes + 3 at " << now;
  return {result, buffer.Written(length)};
}

// One step of a script: optionally set the state, call at song time `now`, then expect
// the result, the exact bytes and optionally the state afterwards.
struct Step {
  uint32_t now;
  std::optional<int16_t> setState = std::nullopt;
  int16_t result = 0;
  Bytes bytes = {};
  std::optional<int16_t> state = std::nullopt;
  // Pad scripts only: latch before the call, and what the follow track's poll (made
  // after Process when the follow track is not silent, as the engine does) writes.
  std::optional<uint32_t> setLatched = std::nullopt;
  std::optional<Bytes> followBytes = std::nullopt;
};

// Names parameterized cases by their `name` member.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

inline std::string Hex(const Bytes& bytes) {
  std::string text;
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    text += cell;
  }
  return text;
}

inline void RunPollScript(CTrack& track, const std::vector<Step>& script) {
  for (const Step& step : script) {
    SCOPED_TRACE("Poll at " + std::to_string(step.now));
    if (step.setState) track.playState = *step.setState;
    Call call = PollOnce(track, step.now);
    EXPECT_EQ(call.result, step.result);
    EXPECT_EQ(Hex(call.bytes), Hex(step.bytes));
    if (step.state) {
      EXPECT_EQ(track.playState, *step.state);
    }
  }
}

// Hosts the headless platform and a small song pool, for tests that load records.
class WithPool : public ::testing::Test {
 protected:
  WithPool() {
    platform::InstallHost(&host);
    pool.ReserveMemoryPool(64 * 1024);
    SetSongStoragePool(&pool);
  }
  ~WithPool() override {
    SetSongStoragePool(nullptr);
    platform::InstallHost(nullptr);
  }

  platform::HeadlessHost host;
  CVGlobal pool;
};

// An object's record as its Serialize stores it.
inline Bytes StoreRecord(CObject& object) {
  Bytes out;
  CArchive ar(out);
  object.Serialize(ar);
  return out;
}

// Loads the object's record from bytes; the number of bytes left unread.
inline uint64_t LoadRecord(CObject& object, const Bytes& bytes) {
  CArchive ar(bytes.data(), bytes.size());
  object.Serialize(ar);
  return ar.BytesLeft();
}

// Bytes of the memory image's record items 1 to 6 for a run-time block, whose grow
// size and capacity are 1024.
inline Bytes MemFileHead(uint32_t size, uint16_t ppq = 480) {
  return {0x00, 0x04, 0x00, 0x04, 0x00, 0x00, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
          0, 0, 0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(ppq), static_cast<uint8_t>(ppq >> 8)};
}

inline Bytes Tail(const Bytes& bytes, size_t count) { return Bytes(bytes.end() - count, bytes.end()); }

// A pad track with its companion and follow tracks, prepared as the engine prepares
// them before a performance.
struct PadRig {
  CDirectionTrack pad;
  CTrack companion;
  CTrack follow;

  PadRig(int16_t kind, int16_t mode) {
    pad.directionKind = kind;
    pad.companionMode = mode;
  }

  // The engine's rewind of pad i, its companion and its follow track at time 0.
  void Rewind() {
    pad.playState = TrackState::Silent;
    pad.DirRewind(0);
    pad.latched = 0;
    pad.captureDue = 1;
    pad.waiting = 0;
    companion.Rewind(0);
    CopySettings(companion);
    companion.playState = pad.companionMode != 0 ? TrackState::Playing : TrackState::Silent;
    follow.playState = TrackState::Silent;
    CopySettings(follow);
    follow.forceChannel = pad.forceChannel;
    follow.looping = (pad.directionKind == 7 || pad.directionKind == 8) ? 0 : 1;
    follow.atEnd = 0;
    follow.StartEmpty();
  }

  void Run(const std::vector<Step>& script) {
    for (const Step& step : script) {
      SCOPED_TRACE("Process at " + std::to_string(step.now));
      if (step.setState) pad.playState = *step.setState;
      if (step.setLatched) pad.latched = *step.setLatched;
      GuardedBuffer buffer;
      int16_t length = 0;
      int16_t result = pad.Process(step.now, buffer.Data(), SongLimit, length, companion, follow);
      EXPECT_TRUE(buffer.GuardIntact(SongLimit)) << "Process wrote past maxBytes + 3";
      EXPECT_EQ(result, step.result);
      EXPECT_EQ(Hex(buffer.Written(length)), Hex(step.bytes));
      if (step.state) {
        EXPECT_EQ(pad.playState, *step.state);
      }
      Bytes followOut;
      if (follow.playState != TrackState::Silent) followOut = PollOnce(follow, step.now).bytes;
      if (step.followBytes) {
        EXPECT_EQ(Hex(followOut), Hex(*step.followBytes));
      }
    }
  }

 private:
  void CopySettings(CTrack& track) const {
    track.midiChan = pad.midiChan;
    track.velocityOffset = pad.velocityOffset;
    track.noteOffsRing = pad.noteOffsRing;
    track.flushRing = pad.flushRing;
  }
};

}  // namespace tracktest
