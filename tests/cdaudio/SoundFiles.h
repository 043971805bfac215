// Sound files for the CD-audio tests, written with libsndfile, and the WAV the headless
// host records, read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cdtest {

enum class Kind { Wav, Flac, Ogg };

// A sine of `hz` at half level, `frames` long, in `channels` identical channels.
std::vector<int16_t> Tone(double hz, int rate, int channels, size_t frames);
// Writes interleaved 16-bit `samples` as a file of `kind`.
void WriteSound(const std::filesystem::path& file, Kind kind, int rate, int channels,
                const std::vector<int16_t>& samples);
// The interleaved samples of a 16-bit WAV file.
std::vector<int16_t> ReadSound(const std::filesystem::path& file);

// A fresh empty folder under the temporary one, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  // Creates an empty file (and its folders) at `relative`.
  void Touch(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace cdtest
