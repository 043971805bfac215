// A program folder for tests of the whole program: drivers/spin.imc naming fixture
// songs songs/song0.sng ..., written by the program's own archive writer. It becomes the
// current directory while it lives, and its "user" folder the user's data folder
// ($XDG_DATA_HOME), so no test touches the real user's mixes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/song/SongFixture.h"

namespace apptest {

class DataFolder {
 public:
  // `songs` title entries; a song file for each entry whose index is in `written`
  // (all of them when empty), made from `recipe`.
  explicit DataFolder(int songs = 3, const songfixture::SongRecipe& recipe = songfixture::SongRecipe(),
                      std::vector<int> written = {});
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::filesystem::path& Path() const { return dir_; }
  // Where the file dialogs of mixes open first.
  std::filesystem::path UserMixFolder() const { return dir_ / "user" / "dubrel" / "mixes"; }
  std::filesystem::path SongPath(int i) const;
  void WriteSong(int i, const std::vector<uint8_t>& bytes) const;
  void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path previous_;
  std::string previousDataHome_;
  bool hadDataHome_ = false;
  std::filesystem::path dir_;
};

// The bytes of a title file with `songs` entries (the title fixture's layout).
std::vector<uint8_t> TitleFileBytes(int songs);

}  // namespace apptest
