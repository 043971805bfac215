// A build manifest and the files it names, read from one input as a file set
// (FileSet.h), through the builder as `dubrel-tool build` runs it, with nothing written.
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FileSet.h"
#include "fuzz/entries/FuzzEntries.h"
#include "sound/VGlobal.h"
#include "tools/Builder.h"
#include "tools/Manifest.h"

namespace fuzzentry {

namespace {

// A sound decodes to at most the 4 MB of frames a song memory holds, and that is held a
// few times over while the song is made: that much, whatever a header claims.
constexpr size_t BuildHeap = 128u << 20;

std::string CheckOutcome(const tool::Diagnostics& diagnostics, const std::vector<tool::BuiltFile>& files,
                         size_t songs) {
  if (!diagnostics.Ok()) {
    if (!files.empty()) return "a build with problems handed out files";
    return {};
  }
  if (files.size() != songs + 1) {
    return "a build without problems made " + std::to_string(files.size()) + " files for " + std::to_string(songs) +
           " songs";
  }
  if (files[0].path != tool::TitleFilePath || files[0].bytes.empty()) return "a build without a title file";
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].poolBytes == 0 || files[i].poolBytes > SongPoolSize) return "a song built that the player cannot hold";
  }
  return {};
}

}  // namespace

std::string RunBuildManifest(const uint8_t* data, size_t size) {
  InstalledHost installed;
  tool::MemoryFiles files;
  for (auto& [name, bytes] : SplitFileSet(data, size)) files.Add(name, std::move(bytes));
  HeapMeter meter;
  tool::Diagnostics diagnostics;
  std::vector<tool::BuiltFile> built;
  size_t songs = 0;
  if (auto title = tool::ReadManifest(FileSetFirstName, files, diagnostics)) {
    songs = title->songs.size();
    built = tool::BuildTitle(*title, files, diagnostics);
  }
  std::string broken = CheckHeapWithin(meter, size, PictureBytesPerFileByte, BuildHeap, "a build");
  if (broken.empty()) broken = CheckOutcome(diagnostics, built, songs);
  return broken;
}

}  // namespace fuzzentry
