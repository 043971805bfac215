/*
 * Reads the pictures, sounds and MIDI parts a manifest names and turns them into checked data,
 * reporting problems at the place that named the file. File bytes come in through AssetCache::Read
 * under a size limit; Picture adds format checks and remembers the outcome for each path.
 * ReadSound has libsndfile decode from memory through callbacks and mixes the result to one
 * channel. FillPart collects messages from a MIDI file or from inline events, rescales their times
 * and writes them as one track, while PartDivision looks up a part's division without reporting.
 */
#include "tools/BuildAssets.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "midi/MidiFile.h"
#include "platform/Platform.h"
#include "title/BitmapFile.h"

namespace tool {

namespace {

// What the player's picture loading and conversion would make of the file.
std::optional<std::string> PictureProblem(std::vector<uint8_t>& file) {
  using namespace bitmapfile;
  // The length is tested first because the lines below index the first six bytes and subtract the
  // header size.
  if (file.size() < FileHeaderSize + CoreHeaderSize || file[0] != 'B' || file[1] != 'M') {
    return "is not a BMP file";
  }
  // Writers differ on the size field; the record's raw block is sized by it.
  const auto size = static_cast<uint32_t>(file.size());
  // Least significant byte first, as BMP stores it: 1078 bytes become 36 04 00 00 in hexadecimal.
  // This alters the caller's buffer, which is the copy Picture keeps.
  for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
  const std::span<const uint8_t> block(file.data() + FileHeaderSize, file.size() - FileHeaderSize);
  const auto header = ReadHeader(block);
  if (!header) return "has an information header the player cannot read";
  // CGraphic holds width and height in 16 bits.
  if (header->width > 0xFFFF || header->height > 0xFFFF) return "is larger than 65535 pixels";
  if (header->colourCount == 0) {
    return "has no colour table (" + std::to_string(header->bitCount) +
           " bits per pixel): the player shows only pictures with a palette";
  }
  if (!ReadColourTable(block, *header)) return "has a colour table that runs past the end of the file";
  // A trial only: the bitmap is discarded, and what counts is whether one can be made.
  if (!Allocate(block, *header)) return "has pixel data the player cannot convert";
  return std::nullopt;
}

// --- Sounds, decoded from the bytes read ---------------------------------------------

struct MemorySound {
  // Borrowed, so the vector must outlive the SNDFILE reading from it.
  const std::vector<uint8_t>* bytes;
  sf_count_t at = 0;
};

MemorySound& Of(void* user) { return *static_cast<MemorySound*>(user); }

sf_count_t SoundLength(void* user) { return sf_count_t(Of(user).bytes->size()); }

sf_count_t SoundSeek(sf_count_t offset, int whence, void* user) {
  MemorySound& s = Of(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.at : SoundLength(user);
  const sf_count_t to = base + offset;
  // The end itself is a valid position; a refused seek leaves the old one in place.
  if (to < 0 || to > SoundLength(user)) return -1;
  s.at = to;
  return s.at;
}

sf_count_t SoundRead(void* into, sf_count_t count, void* user) {
  MemorySound& s = Of(user);
  // Limited to what is left: at 90 of 100 bytes, a request for 32 yields 10. At the end it yields
  // 0, which tells libsndfile the data is over.
  const sf_count_t n = std::clamp<sf_count_t>(SoundLength(user) - s.at, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(into, s.bytes->data() + s.at, size_t(n));
  s.at += n;
  return n;
}

sf_count_t SoundWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SoundTell(void* user) { return Of(user).at; }

struct SndFileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile scales 16-bit input by 1/32768, so a 16-bit sound at 0 dB comes back bit
// for bit.
int16_t ToSixteenBits(double value, size_t& clipped) {
  const long scaled = std::lrint(value * 32768.0);
  // Counted before the clamp hides it. A value of 0.5 becomes 16384; 1.0 becomes 32768, which
  // counts as clipped and is stored as 32767.
  if (scaled < -32768 || scaled > 32767) ++clipped;
  return static_cast<int16_t>(std::clamp<long>(scaled, -32768, 32767));
}

// Decodes piece by piece until the data ends: the frame count a header gives is never
// trusted for a size.
bool DecodeFrames(SNDFILE* file, int channels, double gain, Sound& sound) {
  constexpr sf_count_t PieceFrames = 4096;
  std::vector<double> piece(size_t(PieceFrames) * size_t(channels));
  for (;;) {
    const sf_count_t got = sf_readf_double(file, piece.data(), PieceFrames);
    // Also true when not a single frame came; ReadSound tests for that itself.
    if (got <= 0) return true;
    // Tested before the piece is added, so the frames never grow past the limit.
    if (sound.frames.size() + size_t(got) > MaxSoundFrames) return false;
    for (sf_count_t f = 0; f < got; ++f) {
      double sum = 0.0;
      for (int c = 0; c < channels; ++c) sum += piece[size_t(f) * size_t(channels) + size_t(c)];
      // Dividing by the channel count keeps a full-scale mix within full scale before the gain:
      // 0.5 and -0.25 average to 0.125, stored as 4096 at 0 dB.
      sound.frames.push_back(ToSixteenBits(sum / channels * gain, sound.clipped));
    }
  }
}

// --- MIDI parts ----------------------------------------------------------------------

class MemoryReadable final : public platform::ReadableFile {
 public:
  explicit MemoryReadable(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  long Read(void* buffer, size_t n) override {
    // at_ never passes the size, so the subtraction cannot wrap, and a read at the end returns 0.
    const size_t count = std::min(n, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }
  uint64_t Length() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// The part's MIDI file opened for reading, its header read; false after reporting.
bool OpenMidi(AssetCache& assets, const TrackRecipe& track, CMidiFile& reader, bool report) {
  std::optional<std::vector<uint8_t>> bytes;
  if (report) {
    bytes = assets.Read(track.midiPath, track.midiWhere, "MIDI file", MaxMidiBytes);
  } else {
    // A throwaway cache with its own Diagnostics takes the error message, so a failed lookup
    // leaves no trace in the real report.
    Diagnostics quiet;
    AssetCache silent(assets.Files(), quiet);
    bytes = silent.Read(track.midiPath, track.midiWhere, "MIDI file", MaxMidiBytes);
  }
  if (!bytes) return false;
  reader.Open(std::make_unique<MemoryReadable>(std::move(*bytes)));
  return true;
}

struct TimedMessage {
  uint32_t time = 0;
  MidiMessage message;
  uint32_t line = 0;  // of an inline event
};

// Sets division only on success. The tracks are read into a memory image first and then drained as
// messages with absolute times.
std::optional<std::vector<TimedMessage>> ReadMidiPart(AssetCache& assets, const TrackRecipe& track, int& division) {
  CMidiFile reader;
  if (!OpenMidi(assets, track, reader, true)) return std::nullopt;
  CMemMidiFile image;
  const int16_t header = reader.ReadHeader();
  image.SetFormat(reader.GetFormat());
  image.SetNtrks(reader.GetNtrks());
  image.SetPpq(reader.GetPpq());
  const int16_t tracks = header == 0 ? reader.ReadTrackInto(image) : header;
  reader.Close();
  // A division of zero or less is refused here because Rescaled would pass its times through
  // unscaled.
  if (tracks != 0 || reader.GetPpq() <= 0) {
    assets.Report().Error(track.midiWhere, track.midiPath + " is not a Standard MIDI File the player can read" +
                                  std::string(reader.GetPpq() <= 0 ? " (it counts no ticks per quarter note)" : ""));
    return std::nullopt;
  }
  division = reader.GetPpq();
  // The sort below is stable, so messages at the same tick keep the order they were read in; a
  // note-off ahead of a note-on of the same key must stay ahead.
  std::vector<TimedMessage> messages;
  TimedMessage m;
  if (image.Rewind() == 0) {
    while (image.ReadEvent(m.time, m.message) == 0) messages.push_back(m);
  }
  // The reader puts the tracks of a multi-track file one after another.
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return messages;
}

}  // namespace

// Nothing is remembered here: each call reads the file again and reports a failure again.
std::optional<std::vector<uint8_t>> AssetCache::Read(const std::string& path, const Place& where, const char* kind,
                                                     size_t limit) {
  std::string why;
  auto bytes = files_.Read(path, limit, why);
  if (!bytes) diagnostics_.Error(where, std::string("cannot read the ") + kind + " " + path + ": " + why);
  return bytes;
}

const std::vector<uint8_t>* AssetCache::Picture(const PictureRecipe& picture) {
  auto found = pictures_.find(picture.path);
  if (found == pictures_.end()) {
    std::optional<std::vector<uint8_t>> file = Read(picture.path, picture.where, "picture", MaxPictureBytes);
    if (file) {
      if (auto problem = PictureProblem(*file)) {
        diagnostics_.Error(picture.where, picture.path + " " + *problem);
        file.reset();
      }
    }
    // Failures are stored too, as an empty entry, so a bad picture named on several lines is read
    // once and reported at the first of them.
    found = pictures_.emplace(picture.path, std::move(file)).first;
  }
  // The pointer stays good while further pictures are added, since map entries do not move, and it
  // lasts as long as the cache.
  return found->second ? &*found->second : nullptr;
}

std::optional<Sound> ReadSound(AssetCache& assets, const std::string& path, const Place& where, double gainDb) {
  const std::optional<std::vector<uint8_t>> bytes = assets.Read(path, where, "sound", MaxSoundBytes);
  if (!bytes) return std::nullopt;
  SF_VIRTUAL_IO io{SoundLength, SoundSeek, SoundRead, SoundWrite, SoundTell};
  // Declared before the file handle, as are the bytes, so both are still there when the handle is
  // closed.
  MemorySound source{&*bytes};
  // libsndfile expects the format field to be zero when opening for reading.
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &source));
  if (!file) {
    // With a null handle, sf_strerror describes the open that just failed.
    assets.Report().Error(where, "cannot read the sound " + path + ": " + sf_strerror(nullptr));
    return std::nullopt;
  }
  // DecodeFrames sizes its buffer and divides by the channel count.
  if (info.channels <= 0 || info.samplerate <= 0) {
    assets.Report().Error(where, "the sound " + path + " holds no audio");
    return std::nullopt;
  }
  Sound sound;
  sound.rate = static_cast<uint32_t>(info.samplerate);
  // Decibels become an amplitude factor: 0 gives 1, -20 gives 0.1, 6 gives about 2.
  if (!DecodeFrames(file.get(), info.channels, std::pow(10.0, gainDb / 20.0), sound)) {
    assets.Report().Error(where, "the sound " + path + " holds more than " + std::to_string(MaxSoundFrames) +
                                     " frames: more than the whole 4 MB song memory");
    return std::nullopt;
  }
  if (sound.frames.empty()) {
    assets.Report().Error(where, "the sound " + path + " holds no audio");
    return std::nullopt;
  }
  return sound;
}

int PartDivision(AssetCache& assets, const TrackRecipe& track) {
  if (track.midiPath.empty()) return track.division;
  CMidiFile reader;
  if (!OpenMidi(assets, track, reader, false) || reader.ReadHeader() != 0) return 0;
  // A negative division is reported as 0, the same answer as for an unreadable file.
  return std::max<int>(reader.GetPpq(), 0);
}

uint64_t Rescaled(uint64_t time, int from, int to) {
  // A division that is not known leaves the time as it is and avoids dividing by zero.
  if (from == to || from <= 0 || to <= 0) return time;
  // Adding half the divisor rounds to nearest. From 480 to 96, 3 ticks give (288 + 240) / 480 = 1
  // and 2 ticks give 432 / 480 = 0. FillPart's 32-bit times cannot overflow the product.
  return (time * uint64_t(to) + uint64_t(from) / 2) / uint64_t(from);
}

// When this returns nothing, image may already hold the messages before the failing one, so the
// caller must not use it.
std::optional<uint32_t> FillPart(AssetCache& assets, const TrackRecipe& track, int manifestDivision, int division,
                                 CMemMidiFile& image) {
  image.Init(0, 1, static_cast<int16_t>(division));
  std::vector<TimedMessage> messages;
  // The starting value serves inline events; ReadMidiPart replaces it with the file's own
  // division.
  int from = track.division > 0 ? track.division : manifestDivision;
  if (!track.midiPath.empty()) {
    auto read = ReadMidiPart(assets, track, from);
    if (!read) return std::nullopt;
    messages = std::move(*read);
  } else {
    for (const EventRecipe& e : track.events) {
      // The line travels with the event so that a time out of range is reported there and not at
      // the track.
      messages.push_back({e.time, MidiMessage{e.status, e.data1, e.data2}, e.line});
    }
  }
  uint32_t length = 0;
  for (const TimedMessage& m : messages) {
    const uint64_t time = Rescaled(m.time, from, division);
    if (time > MaxEventTime) {
      const Place where = track.midiPath.empty() ? Place{track.where.file, m.line, track.where.what} : track.midiWhere;
      assets.Report().Error(where, "time " + std::to_string(m.time) + " at division " + std::to_string(from) +
                                       " is " + std::to_string(time) + " at the song's division " +
                                       std::to_string(division) + ", beyond the " + std::to_string(MaxEventTime) +
                                       " a MIDI time can hold");
      return std::nullopt;
    }
    // Takes the latest message written, not the largest time, so it relies on time order. Files
    // are sorted by ReadMidiPart; inline events are taken in the order listed.
    length = static_cast<uint32_t>(time);
    image.WriteMessage(length, m.message);
  }
  // Runs for a part without messages too, which then has length 0.
  image.FinishTrack();
  return length;
}

}  // namespace tool
