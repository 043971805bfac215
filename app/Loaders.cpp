// The only places that create and delete the title and the song objects.
#include <memory>

#include "app/Shell.h"
#include "archive/Archive.h"
#include "title/Title.h"

using namespace platform;

namespace {

constexpr const char* kNoMemoryForTitle =
    "Not enough physical memory to load this title.\nQuit other applications and try again.";

// Sets the wait cursor for as long as a file is read.
class WaitCursor {
 public:
  WaitCursor() { host().SetCursor(Cursor::Wait); }
  ~WaitCursor() { host().SetCursor(Cursor::Arrow); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

void CleanUpTitle() {
  ShellState& s = Shell();
  delete s.title;
  s.title = nullptr;
  s.TitlePool.Release();
  s.TitleLoaded = 0;
}

void ShowLoadError(const char* text) { host().MessageBox(text, Shell().AppCaption, Buttons::Ok); }

}  // namespace

int LoadTitle(const std::string& name) {
  ShellState& s = Shell();
  std::unique_ptr<ReadableFile> file = OpenForReading(name);
  if (!file) {
    host().MessageBox(name, "Can't Open File", Buttons::Ok);
    CleanUpTitle();
    return 0;
  }
  WaitCursor wait;
  s.title = new CTitle;
  try {
    CArchive ar(*file, CArchive::LoadBufferSize);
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
  s.title->RestoreSelection(s.SavedTitleSelection);
  return 1;
}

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
