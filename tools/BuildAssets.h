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
#include "tools/Manifest.h"

namespace tool {

class AssetCache {
 public:
  explicit AssetCache(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  // The whole bitmap file, its size field set to its real length; nothing when the
  // player could not show it.
  const std::vector<uint8_t>* Picture(const PictureRecipe& picture);

 private:
  Diagnostics& diagnostics_;
  std::map<std::string, std::optional<std::vector<uint8_t>>> pictures_;
};

struct Sound {
  std::vector<int16_t> frames;  // mono
  uint32_t rate = 0;
};

// Any rate and sample width; the channels are averaged and the result rounded to 16 bits.
std::optional<Sound> ReadSound(const std::string& path, const Place& where, Diagnostics& diagnostics);

// The division of a track's part: the MIDI file's, or the inline list's (0 when it
// names none). 0 too when the file cannot be read (reported by FillPart).
int PartDivision(const TrackRecipe& track);

// Writes the track's part into `image` as a one-track image of `division`, its times
// rescaled from the part's own division. Tracks of a multi-track file are merged in
// time order. False after reporting a file that cannot be read.
bool FillPart(const TrackRecipe& track, int division, CMemMidiFile& image, Diagnostics& diagnostics);

}  // namespace tool
