// dubrel-demo-gen DIR: writes the bundled demo's sources into DIR (samples, pictures,
// MIDI parts and the manifests); `dubrel-tool build DIR/demo.toml -o OUT` makes the
// title and song files from them. The same files come out of every run.
#include <filesystem>
#include <iostream>

#include "demo/Art.h"
#include "demo/Manifests.h"
#include "demo/Songs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dubrel-demo-gen DIR\n";
    return 2;
  }
  const std::string root = argv[1];
  std::filesystem::create_directories(root);
  const std::vector<demo::SongDef> songs = demo::ComposeSongs();
  bool ok = true;
  for (const demo::SongDef& song : songs) {
    const demo::SongArt art = demo::DrawSongScreen(song, root, ok);
    ok = demo::WriteSongManifest(song, art, root) && ok;
  }
  const demo::TitleArt title = demo::DrawTitle(songs, root, ok);
  ok = demo::WriteTitleManifest(songs, title, root) && ok;
  if (!ok) {
    std::cerr << "dubrel-demo-gen: could not write every file under " << root << "\n";
    return 1;
  }
  return 0;
}
