// Whole headless sessions for the controller tests: the program on a fixture data folder,
// driven by a script, its sound read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/headless/HeadlessHost.h"
#include "tests/support/DataFolder.h"

namespace controllertest {

class ControllerSession {
 public:
  explicit ControllerSession(const songfixture::SongRecipe& recipe = songfixture::SongRecipe());
  ~ControllerSession();

  // Runs the program on `script` with `controllers` (null: the built-in map); returns
  // the left channel of everything it played.
  std::vector<int16_t> Run(const std::string& script,
                           std::shared_ptr<controllers::Controllers> controllers = nullptr);
  const std::filesystem::path& Folder() const { return data_.Path(); }

 private:
  apptest::DataFolder data_;
};

// Frames where sound starts after at least `gap` silent frames.
std::vector<size_t> Onsets(const std::vector<int16_t>& left, size_t gap);

// The script that picks the first song and starts it at 20 ms.
constexpr const char* kStartSong = "at 10 keyup VK_RETURN\nat 20 keydown VK_RETURN\n";

}  // namespace controllertest
