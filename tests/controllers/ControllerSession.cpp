/*
 * Runs the whole program headless and turns its recording into numbers a test can compare. Run
 * resets the shell, plays the script through a temporary host and reads back the left channel;
 * Onsets then finds where notes begin in it. The host must be destroyed before the file is read,
 * which is why it lives in an inner block.
 */
#include "tests/controllers/ControllerSession.h"

#include <fstream>

#include "app/Shell.h"

namespace controllertest {

ControllerSession::ControllerSession(const songfixture::SongRecipe& recipe) : data_(1, recipe) {}

ControllerSession::~ControllerSession() {
  platform::InstallHost(nullptr);
  ResetShell();
}

std::vector<int16_t> ControllerSession::Run(const std::string& script,
                                            std::shared_ptr<controllers::Controllers> controllers) {
  ResetShell();
  const std::filesystem::path wav = data_.Path() / "audio.wav";
  platform::HeadlessOptions o;
  o.script = script;
  o.audioOutPath = wav.string();
  o.controllers = std::move(controllers);
  {
    platform::HeadlessHost host(o);
    platform::InstallHost(&host);
    AppMain("", "dubrel");
    platform::InstallHost(nullptr);
  }
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> left;
  // Skips the 44-byte WAV header, then takes the first two bytes, low byte first, of each 4-byte
  // stereo frame. An incomplete last frame is left out.
  for (size_t i = 44; i + 3 < bytes.size(); i += 4) {
    left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return left;
}

std::vector<size_t> Onsets(const std::vector<int16_t>& left, size_t gap) {
  std::vector<size_t> onsets;
  // Starting at `gap` lets sound in frame 0 count as an onset. With gap 3, the samples 5 0 0 7 0 0
  // 0 9 give onsets 0 and 7.
  size_t silent = gap;
  for (size_t f = 0; f < left.size(); ++f) {
    if (left[f] == 0) {
      ++silent;
      continue;
    }
    if (silent >= gap) onsets.push_back(f);
    silent = 0;
  }
  return onsets;
}

}  // namespace controllertest
