// The 52-byte sample start record that MixerPlaySample takes: its field offsets, for
// the program that fills it, and its reading, for the mixer. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mixer {

constexpr size_t StartRecordSize = 52;

namespace start_record {
constexpr size_t DataAddress = 0;   // DWORD: offset of the sound data from the sample base
constexpr size_t One = 4;           // DWORD 1
constexpr size_t Zero8 = 8;         // WORD 0
constexpr size_t Zero12 = 12;       // DWORD 0
constexpr size_t Zero16 = 16;       // DWORD 0
constexpr size_t Length = 20;       // DWORD: samples to play
constexpr size_t LengthAgain = 24;  // DWORD: the same
constexpr size_t Pitch = 28;        // DWORD: 32768 = unshifted
constexpr size_t Volume = 32;       // WORD: logarithmic units, 0 = full
constexpr size_t Pan = 34;          // WORD: signed logarithmic units, 0 = centre
constexpr size_t ZeroWords = 36;    // five WORDs 0 at 36, 38, 40, 42, 44
constexpr size_t Word46 = 46;       // WORD 0x1000
constexpr size_t Word48 = 48;       // WORD 0xC000
}  // namespace start_record

struct StartFields {
  uint32_t dataOffset = 0;
  uint32_t length = 0;
  uint32_t pitch = 0;
  int16_t volume = 0;
  int16_t pan = 0;
};

StartFields ReadStartRecord(const void* record);
// Writes every set field of a record: the given ones, the fixed values, and `length`
// at both offsets. Bytes 10, 11, 50 and 51 are left as they are.
void WriteStartRecord(const StartFields& fields, void* record);

// Gain of a level in logarithmic units: 1 at 0 and above, halved by every 2048
// below, 0 at -32768.
float LogUnitsToGain(int32_t units);

struct StereoGain {
  float left = 0, right = 0;
};
// A positive pan lowers the left channel by that many units, a negative one the right.
StereoGain VoiceGain(int16_t volume, int16_t pan);

}  // namespace mixer
