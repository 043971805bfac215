// Intro videos made at test time with the ffmpeg command: one solid colour per second
// of pictures and, optionally, a sine tone; and the WAV files the headless host writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace videotest {

constexpr uint32_t Red = 0xC02020;
constexpr uint32_t Blue = 0x2020C0;

struct VideoRecipe {
  int width = 640;
  int height = 480;
  std::string pixelAspect = "1/1";
  std::vector<uint32_t> colours = {Red, Blue};  // 0xRRGGBB, one second each, 25 pictures a second
  int toneHz = 1000;                            // 0: no sound stream
  int soundRate = 22050;                        // mono
};

// Writes an AVI (MPEG-4 pictures, 16-bit PCM sound); false when ffmpeg failed.
bool MakeVideo(const std::filesystem::path& path, const VideoRecipe& recipe);
// An AVI holding only the tone.
bool MakeSoundOnlyVideo(const std::filesystem::path& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// True when `pixel`'s colour is within `tolerance` of `rgb` in each channel; lossy
// coding moves solid colours by a few steps.
bool Near(uint32_t pixel, uint32_t rgb, int tolerance = 16);

// The samples of a 16-bit stereo WAV; empty when the file is missing or not one.
std::vector<int16_t> ReadWavFrames(const std::filesystem::path& path);

// A fresh empty folder under the temporary directory, removed with the object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace videotest
