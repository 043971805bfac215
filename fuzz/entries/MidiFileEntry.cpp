// A mix file as the mix open reads it, then replayed as the engine polls a mix track.
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "midi/MidiEvent.h"
#include "midi/MidiFile.h"
#include "midi/Track.h"
#include "sound/VGlobal.h"

namespace fuzzentry {

namespace {

constexpr int16_t PollLimit = 125;  // the engine's limit for its 128-byte buffer
constexpr int MaxPolls = 64;

// The pool the mix track object comes from, as the song pool supplies it.
CVGlobal& TrackPool() {
  static CVGlobal pool;
  if (!pool.IsReserved()) pool.ReserveMemoryPool(0x10000);
  pool.Reset();
  return pool;
}

// Polls the track as a mix replay does, at times spread over its length and beyond.
std::string Replay(CTrack& track, uint32_t trackTicks) {
  uint8_t buffer[CMidiFile::MsgBufferSize] = {};
  track.playState = TrackState::Playing;
  track.Rewind(0);
  const uint32_t step = trackTicks / (MaxPolls / 2) + 1;
  for (int i = 0; i < MaxPolls; ++i) {
    int16_t length = 0;
    const int16_t result = track.Poll(static_cast<uint32_t>(i) * step, buffer, PollLimit, length);
    if (length < 0 || static_cast<size_t>(length) > sizeof buffer) {
      return "a poll gave " + std::to_string(length) + " bytes";
    }
    if (result < -1 || result > 2) return "a poll gave the result " + std::to_string(result);
  }
  return {};
}

struct MixRead {
  CTrack* track = nullptr;  // null when the header names more than one track, or no room
  int16_t headerResult = 0;
  int16_t trackResult = 0;
  bool Parsed() const { return track != nullptr && headerResult == 0 && trackResult == 0; }
};

// The reading steps of the mix open.
MixRead ReadMix(CMidiFile& reader) {
  MixRead mix;
  mix.headerResult = reader.ReadHeader();
  if (reader.GetNtrks() > 1) return mix;
  mix.track = new CTrack;
  if (mix.track == nullptr) return mix;
  CMemMidiFile& image = mix.track->GetMemFile();
  image.SetFormat(reader.GetFormat());
  image.SetNtrks(reader.GetNtrks());
  image.SetPpq(reader.GetPpq());
  mix.trackResult = reader.ReadTrackInto(image);
  reader.Close();
  return mix;
}

// The reader answers 0 or ParseError, nothing else.
std::string CheckResults(const MixRead& mix) {
  for (int16_t result : {mix.headerResult, mix.trackResult}) {
    if (result != 0 && result != CMidiFile::ParseError) return "the reader gave " + std::to_string(result);
  }
  return {};
}

}  // namespace

std::string RunMidiFile(const uint8_t* data, size_t size) {
  InstalledHost installed;
  const std::string path = WriteScratchFile("mix.mid", data, size);
  CMidiFile reader;
  if (!reader.Open(path)) return "the scratch file could not be opened";
  SetMidiStoragePool(&TrackPool());
  HeapMeter meter;
  MixRead mix = ReadMix(reader);
  std::string broken = CheckHeap(meter, size, PlainBytesPerFileByte, "a mix file read");
  if (broken.empty()) broken = CheckResults(mix);
  if (broken.empty() && mix.Parsed()) {
    mix.track->SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
    broken = Replay(*mix.track, static_cast<uint32_t>(reader.GetTrackTicks()));
  }
  delete mix.track;
  SetMidiStoragePool(nullptr);
  return broken;
}

}  // namespace fuzzentry
