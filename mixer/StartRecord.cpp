/*
 * Converts between the raw bytes of a start record and StartFields, and turns logarithmic volume
 * and pan into channel gains. The mixer reads a record first, then passes its volume and pan to
 * VoiceGain. No state is kept, and the caller must supply a buffer large enough for the offsets
 * used.
 */
#include "mixer/StartRecord.h"

#include <cmath>

namespace mixer {

namespace {
uint32_t Dword(const uint8_t* p, size_t at) {
  // Assembled byte by byte, so the record needs no alignment and the host's byte order does not
  // matter.
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
// The cast restores the sign: bytes 00 F8 read as -2048.
int16_t Word(const uint8_t* p, size_t at) { return static_cast<int16_t>(p[at] | p[at + 1] << 8); }

void PutDword(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutWord(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

StartFields ReadStartRecord(const void* record) {
  const auto* p = static_cast<const uint8_t*>(record);
  StartFields fields;
  fields.dataOffset = Dword(p, start_record::DataAddress);
  fields.length = Dword(p, start_record::Length);
  fields.pitch = Dword(p, start_record::Pitch);
  fields.volume = Word(p, start_record::Volume);
  fields.pan = Word(p, start_record::Pan);
  return fields;
}

void WriteStartRecord(const StartFields& fields, void* record) {
  using namespace start_record;
  auto* p = static_cast<uint8_t*>(record);
  PutDword(p, DataAddress, fields.dataOffset);
  PutDword(p, One, 1);
  PutWord(p, Zero8, 0);
  PutDword(p, Zero12, 0);
  PutDword(p, Zero16, 0);
  PutDword(p, Length, fields.length);
  PutDword(p, LengthAgain, fields.length);
  PutDword(p, Pitch, fields.pitch);
  PutWord(p, Volume, static_cast<uint16_t>(fields.volume));
  PutWord(p, Pan, static_cast<uint16_t>(fields.pan));
  for (size_t at = ZeroWords; at < Word46; at += 2) PutWord(p, at, 0);
  PutWord(p, Word46, 0x1000);
  PutWord(p, Word48, 0xC000);
}

float LogUnitsToGain(int32_t units) {
  if (units <= -32768) return 0.0f;
  if (units >= 0) return 1.0f;
  // -2048 gives 0.5 and -4096 gives 0.25.
  return static_cast<float>(std::exp2(units / 2048.0));
}

StereoGain VoiceGain(int16_t volume, int16_t pan) {
  const float level = LogUnitsToGain(volume);
  StereoGain gain{level, level};
  // Pan multiplies the volume's gain: volume -2048 with pan 2048 gives left 0.25, right 0.5.
  if (pan > 0) gain.left *= LogUnitsToGain(-int32_t(pan));
  if (pan < 0) gain.right *= LogUnitsToGain(pan);
  return gain;
}

}  // namespace mixer
