#include "platform/media/cdaudio/CdTracks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr int HighestTrack = 99;  // a CD holds at most 99 tracks
constexpr std::array<const char*, 3> Extensions = {".wav", ".flac", ".ogg"};
constexpr std::array<const char*, 2> Subfolders = {"cdaudio", "music"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The track number of "trackNN.ext", or 0 when the name is not a track's.
int TrackNumber(const std::string& fileName) {
  const std::string name = Lower(fileName);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.rfind("track", 0) != 0) return 0;
  const std::string ext = name.substr(dot);
  if (std::find(Extensions.begin(), Extensions.end(), ext) == Extensions.end()) return 0;
  const std::string digits = name.substr(5, dot - 5);
  if (digits.empty() || digits.size() > 3) return 0;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const int number = std::stoi(digits);
  return number <= HighestTrack ? number : 0;
}

// The folder's entries of one kind, sorted; none when it cannot be read.
template <typename Keep>
std::vector<fs::path> Entries(const fs::path& folder, Keep keep) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (keep(*it)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool IsFolder(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_directory(ec);
}

bool IsFile(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_regular_file(ec);
}

// The folder itself, then its "cdaudio" and "music" folders whatever their case.
std::vector<fs::path> SearchFolders(const fs::path& programFolder) {
  std::vector<fs::path> folders = {programFolder};
  const std::vector<fs::path> subfolders = Entries(programFolder, IsFolder);
  for (const char* wanted : Subfolders) {
    for (const fs::path& f : subfolders) {
      if (Lower(f.filename().string()) == wanted) folders.push_back(f);
    }
  }
  return folders;
}

void AddTracksOf(const fs::path& folder, std::map<int, fs::path>& tracks) {
  for (const fs::path& file : Entries(folder, IsFile)) {
    const int number = TrackNumber(file.filename().string());
    if (number > 0) tracks.emplace(number, file);  // an earlier claim stays
  }
}

}  // namespace

std::map<int, fs::path> FindCdTracks(const fs::path& programFolder) {
  std::map<int, fs::path> tracks;
  for (const fs::path& folder : SearchFolders(programFolder)) AddTracksOf(folder, tracks);
  return tracks;
}

}  // namespace platform
