// The demo's build manifests: one per song and the title's, in the format of
// docs/manifest.md, with the MIDI parts and samples they name written beside them.
#pragma once

#include <string>
#include <vector>

#include "demo/Art.h"
#include "demo/Songs.h"

namespace demo {

// Writes root/songs/ID.toml with the song's parts and samples; false when a file
// could not be written.
bool WriteSongManifest(const SongDef& song, const SongArt& art, const std::string& root);
// Writes root/demo.toml, the manifest `dubrel-tool build` is given.
bool WriteTitleManifest(const std::vector<SongDef>& songs, const TitleArt& art, const std::string& root);

}  // namespace demo
