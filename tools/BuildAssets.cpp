#include "tools/BuildAssets.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "midi/MidiFile.h"
#include "platform/Platform.h"
#include "title/BitmapFile.h"

namespace tool {

namespace {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the player's picture loading and conversion would make of the file.
std::optional<std::string> PictureProblem(std::vector<uint8_t>& file) {
  using namespace bitmapfile;
  if (file.size() < FileHeaderSize + CoreHeaderSize || file[0] != 'B' || file[1] != 'M') {
    return "is not a BMP file";
  }
  // Writers differ on the size field; the record's raw block is sized by it.
  const auto size = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
  const std::span<const uint8_t> block(file.data() + FileHeaderSize, file.size() - FileHeaderSize);
  const auto header = ReadHeader(block);
  if (!header) return "has an information header the player cannot read";
  if (header->width > 0xFFFF || header->height > 0xFFFF) return "is larger than 65535 pixels";
  if (header->colourCount == 0) {
    return "has no colour table (" + std::to_string(header->bitCount) +
           " bits per pixel): the player shows only pictures with a palette";
  }
  const auto colours = ReadColourTable(block, *header);
  if (!colours) return "has a colour table that runs past the end of the file";
  if (!Convert(block, *header, *colours)) return "has pixel data the player cannot convert";
  return std::nullopt;
}

struct SndFileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile scales 16-bit input by 1/32768, so a 16-bit sound comes back bit for bit.
int16_t ToSixteenBits(double value) {
  return static_cast<int16_t>(std::clamp<long>(std::lrint(value * 32768.0), -32768, 32767));
}

struct TimedMessage {
  uint32_t time = 0;
  MidiMessage message;
};

std::optional<std::vector<TimedMessage>> ReadMidiPart(const TrackRecipe& track, int& division, Diagnostics& d) {
  CMidiFile reader;
  if (!reader.Open(platform::Utf8ToCp1252(track.midiPath))) {
    d.Error(track.midiWhere, "cannot open the MIDI file " + track.midiPath);
    return std::nullopt;
  }
  CMemMidiFile image;
  const int16_t header = reader.ReadHeader();
  image.SetFormat(reader.GetFormat());
  image.SetNtrks(reader.GetNtrks());
  image.SetPpq(reader.GetPpq());
  const int16_t tracks = header == 0 ? reader.ReadTrackInto(image) : header;
  reader.Close();
  if (tracks != 0 || reader.GetPpq() <= 0) {
    d.Error(track.midiWhere, track.midiPath + " is not a Standard MIDI File the player can read" +
                                 std::string(reader.GetPpq() <= 0 ? " (it counts no ticks per quarter note)" : ""));
    return std::nullopt;
  }
  division = reader.GetPpq();
  std::vector<TimedMessage> messages;
  TimedMessage m;
  if (image.Rewind() == 0) {
    while (image.ReadEvent(m.time, m.message) == 0) messages.push_back(m);
  }
  // The reader puts the tracks of a multi-track file one after another.
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return messages;
}

uint32_t Rescaled(uint32_t time, int from, int to) {
  if (from == to || from <= 0) return time;
  return static_cast<uint32_t>((uint64_t(time) * uint64_t(to) + uint64_t(from) / 2) / uint64_t(from));
}

}  // namespace

const std::vector<uint8_t>* AssetCache::Picture(const PictureRecipe& picture) {
  auto found = pictures_.find(picture.path);
  if (found == pictures_.end()) {
    std::optional<std::vector<uint8_t>> file = ReadWholeFile(picture.path);
    if (!file) {
      diagnostics_.Error(picture.where, "cannot open the picture " + picture.path);
    } else if (auto problem = PictureProblem(*file)) {
      diagnostics_.Error(picture.where, picture.path + " " + *problem);
      file.reset();
    }
    found = pictures_.emplace(picture.path, std::move(file)).first;
  }
  return found->second ? &*found->second : nullptr;
}

std::optional<Sound> ReadSound(const std::string& path, const Place& where, Diagnostics& diagnostics) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    diagnostics.Error(where, "cannot read the sound " + path + ": " + sf_strerror(nullptr));
    return std::nullopt;
  }
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    diagnostics.Error(where, "the sound " + path + " holds no audio");
    return std::nullopt;
  }
  std::vector<double> interleaved(static_cast<size_t>(info.frames) * size_t(info.channels));
  const sf_count_t got = sf_readf_double(file.get(), interleaved.data(), info.frames);
  Sound sound;
  sound.rate = static_cast<uint32_t>(info.samplerate);
  sound.frames.reserve(static_cast<size_t>(got));
  for (sf_count_t f = 0; f < got; ++f) {
    double sum = 0.0;
    for (int c = 0; c < info.channels; ++c) sum += interleaved[size_t(f) * size_t(info.channels) + size_t(c)];
    sound.frames.push_back(ToSixteenBits(sum / info.channels));
  }
  return sound;
}

int PartDivision(const TrackRecipe& track) {
  if (track.midiPath.empty()) return track.division;
  CMidiFile reader;
  if (!reader.Open(platform::Utf8ToCp1252(track.midiPath)) || reader.ReadHeader() != 0) return 0;
  return std::max<int>(reader.GetPpq(), 0);
}

bool FillPart(const TrackRecipe& track, int division, CMemMidiFile& image, Diagnostics& diagnostics) {
  image.Init(0, 1, static_cast<int16_t>(division));
  std::vector<TimedMessage> messages;
  int from = track.division > 0 ? track.division : division;
  if (!track.midiPath.empty()) {
    auto read = ReadMidiPart(track, from, diagnostics);
    if (!read) return false;
    messages = std::move(*read);
  } else {
    for (const EventRecipe& e : track.events) messages.push_back({e.time, MidiMessage{e.status, e.data1, e.data2}});
  }
  for (const TimedMessage& m : messages) image.WriteMessage(Rescaled(m.time, from, division), m.message);
  image.FinishTrack();
  return true;
}

}  // namespace tool
