// One recorded sound of a song: its key range and transposition rules, its sound
// block in the song pool, and up to six voices of it sounding in the mixer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/Object.h"
#include "mixer/Mixer.h"

class CArchive;
class CVGlobal;

// Samples made with new and their sound blocks take their storage from the song storage
// pool (sound/VGlobal.h); sound-data addresses are offsets from its base.

struct SampleVoice {
  uint8_t key = 0x80;  // FreeVoiceKey: the slot is free
  MixerVoiceHandle handle = 0;
};

class CSample : public CObject {
  DECLARE_SERIAL(CSample)

 public:
  static constexpr int MaxVoices = 6;
  static constexpr uint8_t FreeVoiceKey = 0x80;
  static constexpr uint8_t RingOutVelocity = 0x80;
  static constexpr uint16_t OwnData = 0xFFFF;
  static constexpr uint32_t HeaderSize = 300;
  static constexpr size_t RecordSize = 190;  // the fixed part before the sound block
  static constexpr size_t StartRecordSize = 52;
  // Sound block header offsets (DWORDs).
  static constexpr size_t DataAddressAt = 0;
  static constexpr size_t DataLengthAt = 16;
  static constexpr size_t LevelAt = 48;
  static constexpr size_t RateAt = 56;
  static constexpr size_t PanAt = 72;

  CSample() = default;
  ~CSample() override = default;

  // Samples on the free store live in the sample storage pool; deleting one gives
  // nothing back. A new-expression yields null when the pool cannot supply it.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Loads or stores the 190-byte record and the sound block after it. Loading raises
  // CArchiveException (endOfFile when the file holds fewer bytes than blockSize,
  // genericException when the block is too small for its header) and
  // CMemoryException (no pool block, or no temporary buffer).
  void Serialize(CArchive& ar) override;

  // Starts one voice at the current rate and level: -1 when six already sound, else 0.
  int16_t Play(uint8_t key);
  // Stops the voice of the lowest slot holding `key`, or with RingOutVelocity lets it
  // play to its end; frees the slot. -1 when no voice is sounding, else 0.
  int16_t Stop(uint8_t key, uint8_t releaseVelocity);
  // Frees every voice slot without stopping anything: for when the mixer has silenced
  // all voices (the sound output closed).
  void ForgetVoices();
  // Sets the rate of the next start from the key and a shift in half steps. up[n] and
  // down[n] are the factors for n half steps, n 0 to 127; farther distances use 127.
  // Rates above MixerHighestRate are held there.
  void SetPitch(uint8_t key, int16_t shift, const float* up, const float* down);
  // Sets the level of the next start from a 0 to 127 value (its low 8 bits count).
  void SetLevel(int32_t value);

  uint32_t IsLoaded() const { return loaded; }
  uint8_t GetChannel() const { return channel; }
  uint8_t GetLowKey() const { return lowKey; }
  uint8_t GetHighKey() const { return highKey; }
  // Header offset 0: the sound data's offset from the pool base. 0, and ignored, while
  // no sound block is loaded.
  uint32_t GetDataAddress() const { return HeaderDword(DataAddressAt); }
  void SetDataAddress(uint32_t address) { SetHeaderDword(DataAddressAt, address); }

  // The 52-byte record the next Play hands the mixer; bytes 10, 11, 50, 51 untouched.
  void FillStartRecord(uint8_t* record) const;
  // Header DWORDs; 0 while no sound block is loaded, and writes then do nothing.
  uint32_t HeaderDword(size_t offset) const;
  void SetHeaderDword(size_t offset, uint32_t value);

  uint8_t* soundBlock = nullptr;
  uint32_t blockSize = 0;
  uint32_t baseRate = 0;
  uint32_t loaded = 0;
  SampleVoice voices[MaxVoices];
  uint16_t voiceCount = 0;
  uint16_t spare1 = 0;
  uint8_t channel = 0;
  uint8_t spare2 = 0, spare3 = 0;
  uint8_t lowKey = 0;
  uint8_t highKey = 0;
  uint8_t spare4 = 0, spare5 = 0, spare6 = 0;
  uint32_t spare7 = 0;
  uint8_t rootKey = 0;
  uint8_t keyed = 0;
  uint8_t spare8[80] = {};
  uint8_t spare9[80] = {};
  uint16_t dataSource = 0;
  uint16_t spare10 = 0, spare11 = 0;

 private:
  void SerializeFixedPart(CArchive& ar);
  void LoadSoundBlock(CArchive& ar);
  void StoreSoundBlock(CArchive& ar) const;
  // Bytes of sound data the start record may cover.
  uint32_t PlayableBytes() const;
};

// Logarithmic units of a 16-bit value: 0 for 0x7FFF and above, -32768 for 0, and
// every halving 2048 lower.
int16_t LogUnits(uint32_t value);
