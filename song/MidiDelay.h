// The effect settings embedded in every song: what the Effect key does to the pitch,
// the two constants of the level meter, and stored values nothing uses. It has no
// behaviour of its own; the engine, the song screen and the Effects dialog read and
// write its fields.
#pragma once

#include <cstdint>

#include "archive/Object.h"

class CArchive;

class CMidiDelay : public CObject {
  DECLARE_SERIAL(CMidiDelay)

 public:
  static constexpr int SpareWordCount = 16;
  static constexpr uint32_t RecordBytes = 54;

  CMidiDelay() = default;
  ~CMidiDelay() override = default;

  // Only the stored value 1 lets the Effect key shift the pitch.
  bool PitchEffectOn() const { return pitchEnabled == 1; }

  void Serialize(CArchive& ar) override;

  int16_t effectDown = 0;
  int32_t accentWindow = 10;
  float meterDecay = 0.995f;
  int16_t spareWord = 2;
  float spareFloat = 32.0f;
  int16_t spareWords[SpareWordCount] = {};
  int32_t spareFlag = 0;
  int32_t pitchEnabled = 0;
  int16_t pitch = 0;
  int16_t filePitch = 0;
};
