// Ripped CD tracks beside the program: "track02.ogg", "Track02.wav", "track2.flac", ...
// in the program folder itself, or in its "cdaudio" or "music" folder. Names and
// folders match whatever their case; the number may carry leading zeros.
#pragma once

#include <filesystem>
#include <map>

namespace platform {

// Track number (1 to 99) to file. Where two files claim one number, the first folder
// in the order above wins, and within a folder the name that sorts first.
std::map<int, std::filesystem::path> FindCdTracks(const std::filesystem::path& programFolder);

}  // namespace platform
