// The only places that create and delete the title and the song objects.
#include <memory>
#include <new>

#include "app/Shell.h"
#include "archive/Archive.h"
#include "midi/MidiEvent.h"
#include "song/Song.h"
#include "title/Title.h"

using namespace platform;

namespace {

constexpr const char* kNoMemoryForTitle =
    "Not enough physical memory to load this title.\nQuit other applications and try again.";
constexpr const char* kNoPhysicalMemoryForSong =
    "Not enough physical memory to load this song.\nQuit other applications and try again.";
constexpr const char* kNoMemoryForSong = "Not enough memory to load this song.\nQuit other applications and try again.";

// Sets the wait cursor for as long as a file is read.
class WaitCursor {
 public:
  // Constructor and destructor pair up, so a return or a throw in the middle of a read still puts
  // the arrow back.
  WaitCursor() { host().SetCursor(Cursor::Wait); }
  ~WaitCursor() { host().SetCursor(Cursor::Arrow); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Serves a load that failed at any point: `title` may still be null, which delete accepts, and the
// object goes before its pool.
void CleanUpTitle() {
  ShellState& s = Shell();
  delete s.title;
  s.title = nullptr;
  s.TitlePool.Release();
  s.TitleLoaded = 0;
}

void ShowLoadError(const char* text) { host().MessageBox(text, Shell().AppCaption, Buttons::Ok); }


// The song lives in the pool, so it is deleted before the pool is released.
void CleanUpSong() {
  ShellState& s = Shell();
  DeleteSong();
  s.SongPool.Release();
  // Takes back the pointer PrepareSongPool handed out, which would otherwise still name the
  // released pool.
  SetSongStoragePool(nullptr);
  s.SongLoaded = 0;
}

// Step 3 of a song load: the pool reserved once, then only emptied.
bool PrepareSongPool() {
  ShellState& s = Shell();
  // DeleteSong leaves the pool reserved, so a later song finds it here and just empties it; after
  // CleanUpSong it is reserved anew. The previous song must already be deleted, since it lived in
  // the memory that Reset empties.
  if (s.SongPool.IsReserved()) {
    s.SongPool.Reset();
  } else if (!s.SongPool.ReserveMemoryPool(SongPoolSize)) {
    ShowLoadError(kNoPhysicalMemoryForSong);
    s.SongPool.Release();
    s.SongLoaded = 0;
    return false;
  }
  SetSongStoragePool(&s.SongPool);
  return true;
}

// Reads the song record; 1 when complete, 0 after its message.
int ReadSong(ReadableFile& file) {
  ShellState& s = Shell();
  try {
    s.song = CSong::Create(s.SongPool);
    CArchive ar(file, CArchive::FileLoadBufferSize);
    // Cleared before the read and tested after it: a Serialize that returns without setting the
    // flag counts as out of memory, although nothing was thrown.
    s.song->loadComplete = 0;
    s.song->Serialize(ar);
    if (!s.song->loadComplete) {
      ShowLoadError(kNoMemoryForSong);
      CleanUpSong();
      return 0;
    }
  } catch (const CArchiveException&) {
    // The first matching handler wins, so the general CException stands last. A std::bad_alloc
    // matches none of them and travels on to LoadSong.
    ShowLoadError("Invalid Song Version Number");
    CleanUpSong();
    return 0;
  } catch (const CFileException&) {
    ShowLoadError("There is something wrong with this file.");
    CleanUpSong();
    return 0;
  } catch (const CMemoryException&) {
    ShowLoadError(kNoMemoryForSong);  // there is no global heap to compact here
    CleanUpSong();
    return 0;
  } catch (const CException&) {
    ShowLoadError("An unknown problem occurred while reading this file.");
    CleanUpSong();
    return 0;
  }
  return 1;
}

int ReadTitleFile(const std::string& name) {
  ShellState& s = Shell();
  std::unique_ptr<ReadableFile> file = OpenForReading(name);
  if (!file) {
    host().MessageBox(name, "Can't Open File", Buttons::Ok);
    CleanUpTitle();
    return 0;
  }
  WaitCursor wait;
  // Overwrites the pointer, so a title still held has to go through DeleteTitle first.
  s.title = new CTitle;
  try {
    CArchive ar(*file, CArchive::FileLoadBufferSize);
    if (!s.TitlePool.ReserveMemoryPool(TitlePoolSize)) {
      ShowLoadError(kNoMemoryForTitle);
      CleanUpTitle();
      return 0;
    }
    s.title->Serialize(ar);
  } catch (const CArchiveException&) {
    ShowLoadError("Invalid Title Version Number");
    CleanUpTitle();
    return 0;
  } catch (const CFileException&) {
    ShowLoadError("There is something wrong with this file.");
    CleanUpTitle();
    return 0;
  } catch (const CException&) {
    ShowLoadError("An unknown problem occurred while reading this file.");
    CleanUpTitle();
    return 0;
  }
  // DeleteTitle saved this number from the previous title object; in a run's first load it is 0.
  s.title->RestoreSelection(s.SavedTitleSelection);
  return 1;
}

int ReadSongFile(const std::string& name) {
  std::unique_ptr<ReadableFile> file = OpenForReading(name);
  if (!file) {
    host().MessageBox(name, "Can't Find File", Buttons::Ok);
    CleanUpSong();
    return 0;
  }
  WaitCursor wait;
  if (!PrepareSongPool()) return 0;
  if (!ReadSong(*file)) return 0;
  // Still under LoadSong's try, so the heap running out while the song is drawn also unloads it.
  Shell().song->ShowSong(host().Screen());
  return 1;
}

}  // namespace

// The ordinary heap running out anywhere in a load is the loader's memory failure.
int LoadTitle(const std::string& name) {
  try {
    return ReadTitleFile(name);
  } catch (const std::bad_alloc&) {
    // Unwinding has already destroyed the file object and restored the arrow cursor. On success
    // the loader leaves TitleLoaded alone; AppMain sets it.
    ShowLoadError(kNoMemoryForTitle);
    CleanUpTitle();
    return 0;
  }
}

int LoadSong(const std::string& name) {
  try {
    return ReadSongFile(name);
  } catch (const std::bad_alloc&) {
    ShowLoadError(kNoMemoryForSong);
    CleanUpSong();
    return 0;
  }
}

// Harmless without a song. SongLoaded keeps its value, so the flag alone does not prove that a
// song exists; IdleTick tests the pointer too.
void DeleteSong() {
  ShellState& s = Shell();
  delete s.song;
  s.song = nullptr;
}

// Unlike CleanUpTitle this keeps the selection, read before the object goes, for the next
// ReadTitleFile. Without a title the saved number stays as it was, and the result is still 1.
int DeleteTitle() {
  ShellState& s = Shell();
  if (s.title != nullptr) {
    s.SavedTitleSelection = static_cast<uint16_t>(s.title->selectedSong);
    delete s.title;
    s.title = nullptr;
    s.TitlePool.Release();
    s.TitleLoaded = 0;
  }
  return 1;
}
