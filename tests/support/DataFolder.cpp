/*
 * Builds a throwaway program folder on disk, moves the process into it and undoes both when the
 * object dies. The constructor writes the title file and the songs through WriteFile before it
 * changes the current directory and XDG_DATA_HOME. Both are state of the whole process, so their
 * old values are kept in members and restored by the destructor.
 */
#include "tests/support/DataFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "archive/Archive.h"
#include "tests/title/TitleFixture.h"

namespace fs = std::filesystem;

namespace apptest {

std::vector<uint8_t> TitleFileBytes(int songs) {
  auto title = titlefixture::MakeTitle(songs);
  std::vector<uint8_t> bytes;
  CArchive ar(bytes);
  title->Serialize(ar);
  // Closed before the bytes are returned, so that nothing is left in the archive's buffer.
  ar.Close();
  return bytes;
}

DataFolder::DataFolder(int songs, const songfixture::SongRecipe& recipe, std::vector<int> written) {
  static int counter = 0;
  previous_ = fs::current_path();
  // The process id keeps test programs running side by side apart, and the counter does so for
  // folders made within one process.
  dir_ = fs::temp_directory_path() / ("dubrel-data-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "drivers");
  fs::create_directories(dir_ / "songs");
  WriteFile("drivers/spin.imc", TitleFileBytes(songs));
  if (written.empty()) {
    for (int i = 0; i < songs; ++i) written.push_back(i);
  }
  const std::vector<uint8_t> song = songfixture::SongFileBytes(recipe);
  for (int i : written) WriteSong(i, song);
  fs::current_path(dir_);
  // The text is copied into a member before setenv, which may invalidate the pointer getenv gave.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  hadDataHome_ = dataHome != nullptr;
  if (hadDataHome_) previousDataHome_ = dataHome;
  ::setenv("XDG_DATA_HOME", (dir_ / "user").c_str(), 1);
}

DataFolder::~DataFolder() {
  std::error_code ec;
  // The process leaves the folder before it is removed. Errors go into ec because a destructor
  // must not throw.
  fs::current_path(previous_, ec);
  if (hadDataHome_) {
    ::setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  fs::remove_all(dir_, ec);
}

fs::path DataFolder::SongPath(int i) const { return dir_ / "songs" / ("song" + std::to_string(i) + ".sng"); }

void DataFolder::WriteSong(int i, const std::vector<uint8_t>& bytes) const {
  WriteFile("songs/song" + std::to_string(i) + ".sng", bytes);
}

void DataFolder::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(dir_ / relative, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace apptest
