// Turns a read manifest into the bytes of the title file and the song files, made and
// stored by the program's own classes and loaded back by them before anything is
// written, so a file the builder hands out is one the program reads whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/Manifest.h"

namespace tool {

struct BuiltFile {
  std::string path;  // relative to the output folder, with '/'
  std::vector<uint8_t> bytes;
  uint32_t poolBytes = 0;  // song files: what loading takes from the song pool
};

// Called after each song with the songs done and the songs in all.
using BuildProgress = std::function<void(size_t done, size_t total)>;

// Every file of the title; empty (and the reasons in `diagnostics`) when any part fails.
// The files the manifests name are read from `inputs`; notes for the song maker (the
// tempo a song really plays at, a gain that clips) go to `diagnostics` too.
std::vector<BuiltFile> BuildTitle(const TitleRecipe& title, const InputFiles& inputs, Diagnostics& diagnostics,
                                  const BuildProgress& progress = {});

}  // namespace tool
