// The level of a rendered WAV file (16-bit stereo after a 44-byte header): its peak and
// its samples at full scale, which is where the mixer's output clipped. Read and scaled
// in pieces, so a render of any length takes little memory.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

struct Levels {
  int peak = 0;          // the largest magnitude of a sample, 0 to 32768
  uint64_t clipped = 0;  // samples at -32768 or 32767
};

// False (with "cannot read PATH: REASON" in `error`) when the file cannot be read.
bool MeasureWav(const std::string& path, Levels& levels, std::string& error);

// Multiplies every sample by `gain`, rounded and held to the 16-bit range.
bool ScaleWav(const std::string& path, double gain, std::string& error);

// The gain that brings `peak` to -1 dBFS; 1 for silence.
double NormalizingGain(int peak);

// "peak -3.2 dBFS, 0 clipped samples"; "peak -inf dBFS, ..." for silence.
std::string LevelsLine(const Levels& levels);

}  // namespace tool
