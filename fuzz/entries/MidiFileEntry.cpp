// A mix file as the mix open reads it, then replayed as the engine polls a mix track.
#include <array>
#include <cstdio>
#include <vector>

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

// Every entry of the image from the first, as the track reads them.
std::vector<std::array<uint32_t, 4>> EntriesOf(CMemMidiFile& image) {
  std::vector<std::array<uint32_t, 4>> entries;
  if (image.Rewind() != 0) return entries;
  uint32_t time = 0;
  MidiMessage m;
  while (image.ReadEvent(time, m) == 0) entries.push_back({time, m.status, m.data1, m.data2});
  return entries;
}

std::string EntryText(const std::array<uint32_t, 4>& e) {
  char text[48];
  std::snprintf(text, sizeof text, "%u: %02X %02X %02X", e[0], e[1], e[2], e[3]);
  return text;
}

std::string FirstDifference(const std::vector<std::array<uint32_t, 4>>& opened,
                            const std::vector<std::array<uint32_t, 4>>& reopened) {
  for (size_t i = 0; i < opened.size() || i < reopened.size(); ++i) {
    const std::string was = i < opened.size() ? EntryText(opened[i]) : "nothing";
    const std::string is = i < reopened.size() ? EntryText(reopened[i]) : "nothing";
    if (was != is) return "a saved mix reads back with entry " + std::to_string(i) + " " + is + " for " + was;
  }
  return {};
}

// A Standard MIDI File holds time steps of up to 28 bits, forward only; the reader takes
// longer quantities from a damaged file, which no saved file can repeat.
bool FitsAFile(const std::vector<std::array<uint32_t, 4>>& entries) {
  uint32_t previous = 0;
  for (const auto& e : entries) {
    if (e[0] < previous || e[0] - previous > 0x0FFFFFFF) return false;
    previous = e[0];
  }
  return true;
}

// A mix saved after it was opened opens again with the same messages at the same times.
std::string CheckSaveAndReopen(CMemMidiFile& image) {
  if (!FitsAFile(EntriesOf(image))) return {};
  const std::string saved = WriteScratchFile("saved.mid", nullptr, 0);
  if (image.WriteMidiFile(saved) != 0) return {};
  CMidiFile reader;
  if (!reader.Open(saved)) return "a saved mix cannot be opened";
  MixRead again = ReadMix(reader);
  std::string broken;
  if (!again.Parsed()) {
    broken = "a saved mix cannot be read again";
  } else {
    broken = FirstDifference(EntriesOf(image), EntriesOf(again.track->GetMemFile()));
  }
  delete again.track;
  return broken;
}

}  // namespace

std::string RunMidiFile(const uint8_t* data, size_t size) {
  InstalledHost installed;
  const std::string path = WriteScratchFile("mix.mid", data, size);
  CMidiFile reader;
  if (!reader.Open(path)) return "the scratch file could not be opened";
  SetSongStoragePool(&TrackPool());
  HeapMeter meter;
  MixRead mix = ReadMix(reader);
  std::string broken = CheckHeap(meter, size, PlainBytesPerFileByte, "a mix file read");
  if (broken.empty()) broken = CheckResults(mix);
  if (broken.empty() && mix.Parsed()) {
    mix.track->SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
    broken = CheckSaveAndReopen(mix.track->GetMemFile());
    if (broken.empty()) broken = Replay(*mix.track, static_cast<uint32_t>(reader.GetTrackTicks()));
  }
  delete mix.track;
  SetSongStoragePool(nullptr);
  return broken;
}

}  // namespace fuzzentry
