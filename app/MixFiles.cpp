// Opening a mix from a one-track Standard MIDI File and saving the mix as one.
#include "app/MixFiles.h"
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

// Asks for a file, keeping the current drive and directory whatever the dialog does.
bool AskForFile(bool save, const std::string& filter, const std::string& caption, std::string& path) {
  const int drive = GetCurrentDrive();
  const std::string directory = GetCurrentDirectoryName();
  FileDialogRequest request;
  request.save = save;
  request.caption = caption;
  request.filters = FilterPairs(filter);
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
  }
}

}  // namespace

namespace {

// The file's one track read into a new track; null after the performance message when
// the song's memory runs out on the way.
CTrack* ReadMixTrack(CMidiFile& reader, int16_t& trackResult) {
  CTrack* track = nullptr;
  try {
    track = new CTrack;
    if (track == nullptr) throw CMemoryException();
    CMemMidiFile& file = track->GetMemFile();
    file.SetFormat(reader.GetFormat());
    file.SetNtrks(reader.GetNtrks());
    file.SetPpq(reader.GetPpq());
    trackResult = reader.ReadTrackInto(file);
    return track;
  } catch (const CMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  delete track;
  host().MessageBox(kPerformanceProblem, Shell().AppCaption, Buttons::Ok);
  return nullptr;
}

}  // namespace

// The new track is read before the current mix is let go, so that a read which runs out
// of memory leaves the mix as it was.
void shell::CmdOpenMix() {
  CSong& song = *Shell().song;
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
  int16_t trackResult = 0;
  CTrack* track = ReadMixTrack(reader, trackResult);
  reader.Close();
  if (track == nullptr) return;
  song.DropMix();
  song.mixTrack = track;
  song.mixFileName = path;
  if (headerResult != 0 || trackResult != 0) {
    host().MessageBox("Error parsing Midi File", Shell().AppCaption, Buttons::Ok);
    delete track;
    song.mixTrack = nullptr;
    song.mixFileName.clear();
    return;
  }
  track->SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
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
