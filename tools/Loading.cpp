/*
 * Loads a song or a title from an archive and turns each kind of failure into a message; an empty
 * message means success. A song is created inside the pool of a SongPoolScope, so the scope must
 * outlive the SongLoad. Loading again resets that pool, so a song loaded from it earlier must no
 * longer be in use. A title is an ordinary heap object and needs no scope.
 */
#include "tools/Loading.h"

#include "archive/Archive.h"
#include "midi/MidiEvent.h"
#include "song/Song.h"
#include "sound/Sample.h"
#include "title/Title.h"

namespace tool {

namespace {

constexpr const char* NotEnoughMemory = "Not enough memory to load this song.\nQuit other applications and try again.";

}  // namespace

SongPoolScope::SongPoolScope(uint32_t size) {
  reserved_ = pool_.ReserveMemoryPool(size) != 0;
  if (!reserved_) return;
  // The storage pool is one global setting, and the destructor sets it to null and not to an
  // earlier pool, so scopes must not overlap.
  SetSongStoragePool(&pool_);
}

SongPoolScope::~SongPoolScope() {
  if (!reserved_) return;
  SetSongStoragePool(nullptr);
}

void SongDeleter::operator()(CSong* song) const { delete song; }

SongLoad LoadSong(SongPoolScope& pool, CArchive& ar) {
  SongLoad load;
  if (!pool.Reserved()) {
    load.failure = "Not enough physical memory to load this song.\nQuit other applications and try again.";
    return load;
  }
  pool.Pool().Reset();
  try {
    load.song.reset(CSong::Create(pool.Pool()));
    load.song->Serialize(ar);
    // Serialize can return without throwing and still leave the song incomplete; that is reported
    // as a lack of memory.
    if (load.song->loadComplete == 0) load.failure = NotEnoughMemory;
  } catch (const CArchiveException&) {
    load.failure = "Invalid Song Version Number";
  } catch (const CFileException&) {
    load.failure = "There is something wrong with this file.";
  } catch (const CMemoryException&) {
    load.failure = NotEnoughMemory;
  } catch (const CException&) {
    // CException is the base of the others, so this handler has to stay last or it would hide
    // their messages.
    load.failure = "An unknown problem occurred while reading this file.";
  }
  return load;
}

TitleLoad LoadTitle(CArchive& ar) {
  TitleLoad load;
  load.title = std::make_unique<CTitle>();
  try {
    load.title->Serialize(ar);
  } catch (const CArchiveException&) {
    load.failure = "Invalid Title Version Number";
  } catch (const CFileException&) {
    load.failure = "There is something wrong with this file.";
  } catch (const CException&) {
    load.failure = "An unknown problem occurred while reading this file.";
  }
  return load;
}

}  // namespace tool
