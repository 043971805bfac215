// Opening a mix from a one-track Standard MIDI File and saving the mix as one.
#include "app/MixFiles.h"

#include <memory>
#include <new>

#include "app/KeyMapping.h"
#include "app/Shell.h"
#include "midi/MidiFile.h"
#include "song/Song.h"

using namespace platform;

std::vector<FileFilter> FilterPairs(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return {};
  const char separator = text.back();
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    if (end == start) break;
    parts.push_back(text.substr(start, end - start));
  }
  std::vector<FileFilter> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.push_back({parts[i], parts[i + 1]});
  return pairs;
}

namespace {

constexpr const char* kMixFilter = "Mix Files (*.mid)|*.mid|All Files (*.*)|*.*||";
constexpr const char* kSpacedMixFilter = "Mix Files (*.mid) | *.mid | All Files (*.*) | *.* ||";
constexpr const char* kUserMixFolder = "dubrel/mixes";

// Mixes go where the user finds them again: beside the last one of this run, else in
// the user's own mix folder, never in the program's folder.
std::string MixFolder() {
  return Shell().lastMixFolder.empty() ? UserDataFolder(kUserMixFolder) : Shell().lastMixFolder;
}

void NoteMixFile(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) Shell().lastMixFolder = path.substr(0, slash + 1);
}

// Asks for a file, keeping the current drive and directory whatever the dialog does.
bool AskForFile(bool save, const std::string& filter, const std::string& caption, std::string& path) {
  const int drive = GetCurrentDrive();
  const std::string directory = GetCurrentDirectoryName();
  FileDialogRequest request;
  request.save = save;
  request.caption = caption;
  request.filters = FilterPairs(filter);
  request.folder = MixFolder();
  std::string chosen;
  const bool ok = host().FileDialog(request, chosen);
  SetCurrentDrive(drive);
  SetCurrentDirectoryName(directory);
  if (ok) path = chosen;
  return ok;
}

void WriteMix(CSong& song) {
  if (song.mixTrack == nullptr) return;  // the screen offers saving only with a mix
  if (song.mixTrack->WriteMidiFile(song.mixFileName) != 0) {
    host().MessageBox(song.mixFileName, "File Write Error", Buttons::Ok);
    return;
  }
  NoteMixFile(song.mixFileName);
}

// The chosen file's one track is read into a new track before the current mix is let go.
void OpenMixFile(CSong& song) {
  std::string path;
  if (!AskForFile(false, kMixFilter, "Open Mix File", path)) return;
  CMidiFile reader;
  if (!reader.Open(path)) {
    host().MessageBox(path, "Can't Open File", Buttons::Ok);
    return;
  }
  const int16_t headerResult = reader.ReadHeader();
  if (reader.GetNtrks() > 1) {
    reader.Close();
    host().MessageBox("More than 1 track in MIDI file.", Shell().AppCaption, Buttons::Ok);
    return;
  }
  std::unique_ptr<CTrack> track(new CTrack);
  if (track == nullptr) throw CMemoryException();
  CMemMidiFile& file = track->GetMemFile();
  file.SetFormat(reader.GetFormat());
  file.SetNtrks(reader.GetNtrks());
  file.SetPpq(reader.GetPpq());
  const int16_t trackResult = reader.ReadTrackInto(file);
  reader.Close();
  song.DropMix();
  if (headerResult != 0 || trackResult != 0) {
    host().MessageBox("Error parsing Midi File", Shell().AppCaption, Buttons::Ok);
    song.mixFileName.clear();
    return;
  }
  track->SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
  song.mixTrack = track.release();
  song.mixFileName = path;
  NoteMixFile(path);
}

}  // namespace

// Running out of memory (the song pool or the heap) anywhere in the command leaves the
// mix as it was.
void shell::CmdOpenMix() {
  try {
    OpenMixFile(*Shell().song);
  } catch (const CMemoryException&) {
    host().MessageBox(kPerformanceProblem, Shell().AppCaption, Buttons::Ok);
  } catch (const std::bad_alloc&) {
    host().MessageBox(kPerformanceProblem, Shell().AppCaption, Buttons::Ok);
  }
}

void shell::CmdSaveMixAs() {
  CSong& song = *Shell().song;
  std::string path;
  if (!AskForFile(true, kMixFilter, "Save Current Mix File As...", path)) return;
  song.mixFileName = path;
  WriteMix(song);
}

void shell::CmdSaveMix() {
  CSong& song = *Shell().song;
  if (song.mixFileName.empty()) {
    std::string path;
    if (!AskForFile(true, kSpacedMixFilter, "Save Current Mix File As...", path)) return;
    song.mixFileName = path;
  }
  WriteMix(song);
}
