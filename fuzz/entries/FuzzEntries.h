// The entries shared by the fuzz targets and the regression test: each takes the bytes
// of one outside file, runs them through the reader the program uses for that kind of
// file, and checks what that reader promises. Each returns an empty text when every
// promise held, else a description of the first one broken; crashes and sanitizer
// findings are left to the sanitizers.
//
// Every entry can be called any number of times in one process; each call installs its
// own headless host and leaves no loaded object behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzentry {

// The title file through LoadTitle and DeleteTitle, every screen drawn in between.
std::string RunTitleFile(const uint8_t* data, size_t size);
// The song file through LoadSong, its screens drawn, then deleted.
std::string RunSongFile(const uint8_t* data, size_t size);
// A song file loaded and performed for a few virtual seconds with key actions on top.
std::string RunSongPerformance(const uint8_t* data, size_t size);
// A mix file read as the mix open reads it, the image walked and polled as a track.
std::string RunMidiFile(const uint8_t* data, size_t size);
// One picture record (WORD x, WORD y, the bitmap file), every drawing into a small
// framebuffer, and a store and reload that must give the same picture.
std::string RunPictureRecord(const uint8_t* data, size_t size);
// A session script through its parser and into a headless host.
std::string RunSessionScript(const uint8_t* data, size_t size);
// A build manifest and the files it names (a file set, FileSet.h) through the builder.
std::string RunBuildManifest(const uint8_t* data, size_t size);
// An intro video opened, played to its end by a virtual clock with the mixer open, closed.
std::string RunIntroVideo(const uint8_t* data, size_t size);
// A ripped CD track opened and decoded to its end.
std::string RunCdTrack(const uint8_t* data, size_t size);

struct Target {
  const char* name;  // as the fuzz program, the dictionary and the regression folder are named
  std::string (*run)(const uint8_t* data, size_t size);
};

inline constexpr Target Targets[] = {
    {"title", RunTitleFile},       {"song", RunSongFile},         {"performance", RunSongPerformance},
    {"smf", RunMidiFile},          {"picture", RunPictureRecord}, {"script", RunSessionScript},
    {"manifest", RunBuildManifest}, {"video", RunIntroVideo},      {"cdtrack", RunCdTrack},
};

}  // namespace fuzzentry
