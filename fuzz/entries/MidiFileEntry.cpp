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
    if (length < 0 || static_cast<size_t>(length) > sizeof buffer) return "a poll gave " + std::to_string(length) + " bytes";
    if (result < -1 || result > 2) return "a poll gave the result " + std::to_string(result);
  }
  return {};
}

}  // namespace

std::string RunMidiFile(const uint8_t* data, size_t size) {
  InstalledHost installed;
  SetMidiStoragePool(&TrackPool());
  const std::string path = WriteScratchFile("mix.mid", data, size);
  HeapMeter meter;
  CMidiFile reader;
  if (!reader.Open(path)) return "the scratch file could not be opened";
  const int16_t headerResult = reader.ReadHeader();
  if (reader.GetNtrks() > 1) return {};
  CTrack* track = new CTrack;
  if (track == nullptr) return "no pool storage for the mix track";
  CMemMidiFile& image = track->GetMemFile();
  image.SetFormat(reader.GetFormat());
  image.SetNtrks(reader.GetNtrks());
  image.SetPpq(reader.GetPpq());
  const int16_t trackResult = reader.ReadTrackInto(image);
  reader.Close();
  std::string broken = CheckHeap(meter, size, PlainBytesPerFileByte, "a mix file read");
  if (broken.empty() && (headerResult != 0 && headerResult != CMidiFile::ParseError)) {
    broken = "ReadHeader gave " + std::to_string(headerResult);
  }
  if (broken.empty() && (trackResult != 0 && trackResult != CMidiFile::ParseError)) {
    broken = "ReadTrackInto gave " + std::to_string(trackResult);
  }
  if (broken.empty() && headerResult == 0 && trackResult == 0) {
    track->SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
    broken = Replay(*track, static_cast<uint32_t>(reader.GetTrackTicks()));
  }
  delete track;
  SetMidiStoragePool(nullptr);
  return broken;
}

}  // namespace fuzzentry
