#include "sound/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/Archive.h"
#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"
#include "sound/VGlobal.h"

IMPLEMENT_SERIAL(CSample, CObject, 9)

namespace {


constexpr uint32_t CentrePan = 0x8000;
constexpr uint32_t UnshiftedPitch = 32768;
constexpr int MaxDistance = 127;

// The buffer sound data passes through on its way into the pool: the pool block is
// never the direct target of a file read. Committed once and reused, so loading a song
// does not fault in fresh pages for every sample; blocks larger than it pass in pieces.
constexpr size_t kStagingBytes = 256 * 1024;

uint8_t* StagingBuffer() {
  static uint8_t* buffer = static_cast<uint8_t*>(platform::CommitMemory(kStagingBytes));
  return buffer;
}

// Held at the mixer's highest rate, as the engine holds its tick rate: a huge base rate
// or transposition would otherwise overflow the conversion.
uint32_t HeldRate(double rate) { return static_cast<uint32_t>(std::min(rate, double(MixerHighestRate))); }

uint32_t RateFor(uint32_t baseRate, int distance, const float* factors) {
  const int n = std::min(std::abs(distance), MaxDistance);
  return HeldRate(double(factors[n]) * double(baseRate));
}

}  // namespace


void* CSample::operator new(size_t size) noexcept {
  return TakeSongStorage(size);
}

void CSample::operator delete(void*) noexcept {
  // The pool takes nothing back one by one; it is emptied as a whole.
}

int16_t LogUnits(uint32_t value) {
  if (value == 0) return -32768;
  if (value >= 0x7FFF) return 0;
  return static_cast<int16_t>(std::trunc(2048.0 * std::log2(double(value)) - 30720.0));
}

// --- Loading and storing -------------------------------------------------------------

void CSample::Serialize(CArchive& ar) {
  CObject::Serialize(ar);
  SerializeFixedPart(ar);
  if (ar.IsLoading()) {
    LoadSoundBlock(ar);
  } else {
    StoreSoundBlock(ar);
  }
}

void CSample::SerializeFixedPart(CArchive& ar) {
  ar.Exchange(blockSize).Exchange(baseRate).Exchange(dataSource).Exchange(spare1);
  ar.Exchange(channel).Exchange(spare2).Exchange(spare3).Exchange(lowKey).Exchange(highKey);
  ar.Exchange(spare4).Exchange(spare5).Exchange(spare6).Exchange(spare7);
  ar.Exchange(rootKey).Exchange(spare10).Exchange(spare11).Exchange(keyed);
  ar.ExchangeField(spare8, sizeof spare8);
  ar.ExchangeField(spare9, sizeof spare9);
}

void CSample::LoadSoundBlock(CArchive& ar) {
  // Checked before anything is taken: a block larger than the file, or one too small
  // for the header the mixer reads, is a broken file.
  ar.CheckAvailable(blockSize);
  if (blockSize < HeaderSize) throw CArchiveException(CArchiveException::genericException, ar.GetFileName());
  CVGlobal* storagePool = SongStoragePool();
  if (storagePool == nullptr) throw CMemoryException();
  auto* block = static_cast<uint8_t*>(storagePool->VAlloc(blockSize));
  if (block == nullptr) throw CMemoryException();
  uint8_t* staging = StagingBuffer();
  if (staging == nullptr) throw CMemoryException();
  // What the archive has read ahead is in memory already: it goes to the block in one
  // copy; only what the file still holds passes through the staging buffer.
  for (uint32_t done = static_cast<uint32_t>(ar.TakeReadAhead(block, blockSize)); done < blockSize;) {
    const auto piece = static_cast<uint32_t>(std::min<size_t>(kStagingBytes, blockSize - done));
    const size_t got = ar.ReadRawBlock(staging, piece);
    std::memcpy(block + done, staging, got);
    if (got < piece) break;  // cannot happen: the length was checked against the file
    done += piece;
  }
  loaded = 1;
  soundBlock = block;
  if (dataSource == OwnData) SetDataAddress(storagePool->Offset(block + HeaderSize));
}

void CSample::StoreSoundBlock(CArchive& ar) const {
  std::vector<uint8_t> block(blockSize, 0);
  if (soundBlock != nullptr) std::memcpy(block.data(), soundBlock, blockSize);
  // The data address is a run-time value that loading replaces.
  if (blockSize >= 4) std::memset(block.data() + DataAddressAt, 0, 4);
  ar.WriteRawBlock(block.data(), block.size());
}

// --- The sound block header ----------------------------------------------------------

uint32_t CSample::HeaderDword(size_t offset) const {
  if (soundBlock == nullptr) return 0;
  const uint8_t* p = soundBlock + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CSample::SetHeaderDword(size_t offset, uint32_t value) {
  if (soundBlock == nullptr) return;
  for (int i = 0; i < 4; ++i) soundBlock[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Own data ends with the block; shared data is bounded by the pool alone.
uint32_t CSample::PlayableBytes() const {
  const uint32_t length = HeaderDword(DataLengthAt);
  if (dataSource != OwnData) return length;
  return blockSize > HeaderSize ? std::min(length, blockSize - HeaderSize) : 0;
}

// --- Pitch, level and voices ---------------------------------------------------------

void CSample::SetPitch(uint8_t key, int16_t shift, const float* up, const float* down) {
  uint32_t rate = HeldRate(baseRate);
  if (keyed == 0) {
    if (shift != 0) rate = RateFor(baseRate, shift, shift > 0 ? up : down);
  } else {
    const int sounding = std::clamp<int>(key, lowKey, std::max(lowKey, highKey)) + shift;
    rate = RateFor(baseRate, rootKey - sounding, sounding >= rootKey ? up : down);
  }
  SetHeaderDword(RateAt, rate);
}

void CSample::SetLevel(int32_t value) {
  constexpr float scale = 0.007874016f;
  constexpr float full = 32767.0f;
  const auto level = static_cast<uint32_t>(double(value & 0xFF) * double(scale) * double(full));
  SetHeaderDword(LevelAt, (level & 0xFFFF) | level << 16);
}

void CSample::FillStartRecord(uint8_t* record) const {
  mixer::StartFields fields;
  fields.dataOffset = GetDataAddress();
  fields.length = PlayableBytes() / 2 - 64;
  const uint32_t rate = HeaderDword(RateAt);
  fields.pitch = baseRate == 0 ? 0
                               : static_cast<uint32_t>(std::min(double(rate) / baseRate * UnshiftedPitch, 4294967295.0));
  fields.volume = LogUnits(HeaderDword(LevelAt) & 0x7FFF);
  const int32_t d = int32_t(HeaderDword(PanAt) & 0xFFFF) - int32_t(CentrePan);
  const int16_t side = LogUnits(uint32_t(int32_t(CentrePan) - std::abs(d)));
  fields.pan = static_cast<int16_t>(d >= 0 ? -side : side);
  mixer::WriteStartRecord(fields, record);
}

int16_t CSample::Play(uint8_t key) {
  if (voiceCount >= MaxVoices) return -1;
  uint8_t record[StartRecordSize] = {};
  FillStartRecord(record);
  if (const CVGlobal* storagePool = SongStoragePool()) MixerSetSampleBase(storagePool->poolBase, storagePool->poolSize);
  const MixerVoiceHandle handle = MixerPlaySampleAtRate(record, 1, HeaderDword(RateAt));
  for (SampleVoice& voice : voices) {
    if (voice.key != FreeVoiceKey) continue;
    voice = SampleVoice{key, handle};
    break;
  }
  ++voiceCount;
  return 0;
}

void CSample::ForgetVoices() {
  for (SampleVoice& voice : voices) voice.key = FreeVoiceKey;
  voiceCount = 0;
}

int16_t CSample::Stop(uint8_t key, uint8_t releaseVelocity) {
  if (voiceCount == 0) return -1;
  for (SampleVoice& voice : voices) {
    if (voice.key != key) continue;
    if (releaseVelocity != RingOutVelocity) MixerStopSample(voice.handle, 1);
    voice.key = FreeVoiceKey;
    --voiceCount;
    return 0;
  }
  return 0;
}
