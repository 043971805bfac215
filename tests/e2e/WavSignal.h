// What a headless session's WAV file holds: its frames, and the frames where sound
// starts in one channel after a silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace wavsignal {

constexpr double FramesPerMs = 44.1;

// Interleaved left, right samples after the 44-byte header.
inline std::vector<int16_t> ReadWavSamples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return samples;
}

// Frames where sound starts after at least `gap` silent frames of `channel` (0 left,
// 1 right).
inline std::vector<size_t> Onsets(const std::vector<int16_t>& stereo, size_t gap, int channel = 0) {
  std::vector<size_t> onsets;
  size_t silent = gap;
  for (size_t f = 0; f * 2 + 1 < stereo.size(); ++f) {
    if (stereo[f * 2 + static_cast<size_t>(channel)] == 0) {
      ++silent;
      continue;
    }
    if (silent >= gap) onsets.push_back(f);
    silent = 0;
  }
  return onsets;
}

// Whether `channel` is silent from frame `from` to the end.
inline bool SilentFrom(const std::vector<int16_t>& stereo, size_t from, int channel) {
  for (size_t f = from; f * 2 + 1 < stereo.size(); ++f) {
    if (stereo[f * 2 + static_cast<size_t>(channel)] != 0) return false;
  }
  return true;
}

}  // namespace wavsignal
