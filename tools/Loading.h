// Title and song files loaded the way the program loads them: a song into a reserved
// song pool that MIDI data and samples take their storage from, and every failure
// turned into the text the program's loader shows for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sound/VGlobal.h"

class CArchive;
class CSong;
class CTitle;

namespace tool {

// The song pool, reserved for as long as it lives and made the storage pool of MIDI
// data and samples.
class SongPoolScope {
 public:
  explicit SongPoolScope(uint32_t size = SongPoolSize);
  ~SongPoolScope();
  SongPoolScope(const SongPoolScope&) = delete;
  SongPoolScope& operator=(const SongPoolScope&) = delete;

  bool Reserved() const { return reserved_; }
  CVGlobal& Pool() { return pool_; }
  uint32_t Used() const { return pool_.poolSize - pool_.Available(); }

 private:
  CVGlobal pool_;
  bool reserved_ = false;
};

// Deletes a song that lives in a pool (deleting gives nothing back to it).
struct SongDeleter {
  void operator()(CSong* song) const;
};
using SongHandle = std::unique_ptr<CSong, SongDeleter>;

struct SongLoad {
  SongHandle song;      // also when loading stopped part-way, for a look at what was read
  std::string failure;  // the loader's message; empty when the song loaded whole
};

// Resets the pool, creates the song in it and reads it from `ar`.
SongLoad LoadSong(SongPoolScope& pool, CArchive& ar);

struct TitleLoad {
  std::unique_ptr<CTitle> title;
  std::string failure;
};

TitleLoad LoadTitle(CArchive& ar);

}  // namespace tool
