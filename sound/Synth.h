// Turns note-ons and note-offs into sample voices: a key map from (channel, key) to
// the sample that answers there, the transposition factor tables, the song-wide pitch
// shift and the velocity scale.
#pragma once

#include <cstdint>

#include "archive/Object.h"
#include "sound/NoteLog.h"

class CObArray;
class CSample;

class CSynth : public CObject {
  DECLARE_SERIAL(CSynth)

 public:
  static constexpr int Channels = 16;
  static constexpr int Keys = 128;

  CSynth();
  ~CSynth() override = default;

  // Fills the key map from the loaded samples of the array, in array order: a later
  // sample wins where ranges overlap. Elements that are not samples, samples on a
  // channel above 15, and keys above 127 are left out.
  void MapSamples(const CObArray& samples);
  // Starts or stops the mapped sample; events outside the key map do nothing.
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity);
  void NoteOff(uint8_t channel, uint8_t key, uint8_t velocity);
  void SetPitchShift(int16_t halfSteps) { pitchShift = halfSteps; }
  // The track whose events come next, and its song tick: the voices it starts carry the
  // source as their mixer tag, and an attached note log gets both.
  void SetSource(uint8_t source, uint32_t tick);
  // Null (the default) for none; the log must outlive its attachment.
  void AttachNoteLog(NoteLog* log) { noteLog_ = log; }
  // The mixer's count of sounding voices.
  int32_t ActiveVoices() const;

  CSample* keyMap[Channels][Keys] = {};
  float upFactor[Keys] = {};
  float downFactor[Keys] = {};
  int16_t pitchShift = 0;
  float velocityScale = 1.0f;

 private:
  CSample* Mapped(uint8_t channel, uint8_t key) const;
  void Log(bool on, uint8_t channel, uint8_t key, int32_t level);

  NoteLog* noteLog_ = nullptr;
  uint8_t source_ = 0;
  uint32_t tick_ = 0;
};
