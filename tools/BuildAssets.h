// The files a manifest names, read and checked for what the player needs of them:
// pictures (BMP files with a colour table the player can convert), sounds (WAV, FLAC or
// OGG, mixed down to 16-bit mono) and MIDI parts. Each problem is reported at the
// manifest line that names the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi/MemMidiFile.h"
#include "sound/VGlobal.h"
#include "tools/InputFiles.h"
#include "tools/Manifest.h"

namespace tool {

// No sound holds more 16-bit frames than the whole song memory: decoding stops there,
// whatever length the file's header claims.
constexpr size_t MaxSoundFrames = SongPoolSize / 2;

class AssetCache {
 public:
  AssetCache(const InputFiles& files, Diagnostics& diagnostics) : files_(files), diagnostics_(diagnostics) {}

  // The whole bitmap file, its size field set to its real length; nothing when the
  // player could not show it.
  const std::vector<uint8_t>* Picture(const PictureRecipe& picture);
  // The bytes of a file the manifest names at `where`; nothing after reporting
  // "cannot read the KIND PATH: WHY".
  std::optional<std::vector<uint8_t>> Read(const std::string& path, const Place& where, const char* kind,
                                           size_t limit);
  Diagnostics& Report() { return diagnostics_; }
  const InputFiles& Files() const { return files_; }

 private:
  const InputFiles& files_;
  Diagnostics& diagnostics_;
  std::map<std::string, std::optional<std::vector<uint8_t>>> pictures_;
};

struct Sound {
  std::vector<int16_t> frames;  // mono
  uint32_t rate = 0;
  size_t clipped = 0;  // frames the gain drove past full scale
};

// Any rate and sample width; the channels are averaged, scaled by `gainDb` and the
// result rounded to 16 bits.
std::optional<Sound> ReadSound(AssetCache& assets, const std::string& path, const Place& where, double gainDb = 0.0);

// The division of a track's part: the MIDI file's, or the inline list's (0 when it
// names none). 0 too when the file cannot be read (reported by FillPart).
int PartDivision(AssetCache& assets, const TrackRecipe& track);

// Writes the track's part into `image` as a one-track image of `division`, its times
// rescaled from the part's own division (inline events without one count
// `manifestDivision`'s ticks). Tracks of a multi-track file are merged in time order.
// Returns the part's length in `division`'s ticks (the time of its last message);
// nothing after reporting a file that cannot be read or a time that, rescaled, lies
// beyond what a MIDI time can hold.
std::optional<uint32_t> FillPart(AssetCache& assets, const TrackRecipe& track, int manifestDivision, int division,
                                 CMemMidiFile& image);

// A time of `from`'s ticks in `to`'s, rounded to the nearest tick.
uint64_t Rescaled(uint64_t time, int from, int to);

}  // namespace tool
