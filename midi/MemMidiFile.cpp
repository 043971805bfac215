/*
 * Stores a track as timed MIDI messages in a growable byte buffer, and turns that image into a
 * Standard MIDI File or an archive record. Recording runs from Init, which lays down the length
 * field, through appended entries to FinishTrack, which fills the field in; playback starts with
 * Rewind and continues with ReadEvent. Reading and writing share one position, so switching
 * between them needs a seek first. The buffer is either a heap block owned through block or
 * song-pool storage with block null, and that pointer decides whether it can grow and who releases
 * it.
 */
#include "midi/MemMidiFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/Archive.h"
#include "archive/Exceptions.h"
#include "platform/Platform.h"
#include "sound/VGlobal.h"

IMPLEMENT_SERIAL(CMemMidiFile, CObject, 9)

namespace {

constexpr char WarningCaption[] = "Dubrel Warning";
constexpr char ErrorCaption[] = "Dubrel Error";
constexpr char NoStorageText[] = "Not enough memory for a MIDI track.";
constexpr char NoGrowthText[] = "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.";

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Program change and channel pressure take one data byte. The reader stores them padded
// to three bytes like every entry; a file written with the padding would read back
// with an extra message.
size_t FileMessageBytes(uint8_t status) {
  const uint8_t kind = StatusKind(status);
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

void AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  int count = EncodeVarLen(value, bytes);
  out.insert(out.end(), bytes, bytes + count);
}

}  // namespace

int EncodeVarLen(uint32_t value, uint8_t out[4]) {
  value &= 0x0FFFFFFF;
  int count = 1;
  while (count < 4 && (value >> (7 * count)) != 0) ++count;
  // For example, 480 needs two groups, 3 and 96, and is written as 0x83 0x60.
  for (int i = 0; i < count; ++i) {
    uint8_t group = static_cast<uint8_t>((value >> (7 * (count - 1 - i))) & 0x7F);
    out[i] = i + 1 < count ? static_cast<uint8_t>(group | 0x80) : group;
  }
  return count;
}

// --- CMemFile --------------------------------------------------------------------------

size_t CMemFile::Read(void* out, size_t n) {
  size_t available = size_ - position_;
  size_t count = n < available ? n : available;
  if (count > 0) std::memcpy(out, buffer_ + position_, count);
  position_ += count;
  return count;
}

void CMemFile::Write(const void* data, size_t n) {
  if (n == 0) return;
  size_t end = position_ + n;
  if (end > capacity_) GrowToCover(end);
  std::memcpy(buffer_ + position_, data, n);
  position_ = end;
  // Overwriting earlier bytes leaves the size alone, which lets FinishTrack patch the length field
  // without cutting off the entries.
  if (end > size_) size_ = end;
}

void CMemFile::GrowToCover(size_t end) {
  size_t wanted = end;
  if (growBytes_ > 0) {
    // Rounds the shortfall up to whole steps: with capacity 1024 and step 1024, an end of 1030
    // lacks 6 bytes, so one step gives 2048. A step of 0 grows to exactly the end asked for.
    size_t steps = (end - capacity_ + growBytes_ - 1) / growBytes_;
    wanted = capacity_ + steps * growBytes_;
  }
  uint8_t* grown = buffer_ ? Realloc(buffer_, wanted) : Alloc(wanted);
  // Thrown before any member changes, so after a failed growth the old buffer, its contents and
  // its capacity still stand.
  if (!grown) throw CMemoryException();
  buffer_ = grown;
  capacity_ = wanted;
}

void CMemFile::Attach(uint8_t* buffer, size_t capacity, uint32_t growBytes) {
  buffer_ = buffer;
  capacity_ = capacity;
  growBytes_ = growBytes;
  size_ = 0;
  position_ = 0;
}

void CMemFile::ReleaseBuffer() {
  if (buffer_) Free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  position_ = 0;
}

// --- CMemMidiFile: storage -----------------------------------------------------------

CMemMidiFile::~CMemMidiFile() {
  if (block) GiveBackBlock(block);
}

void* CMemMidiFile::TakeBlock(size_t size) { return std::calloc(size, 1); }

// Unlike the first block, the bytes gained here are not zeroed.
void* CMemMidiFile::ResizeBlock(void* oldBlock, size_t size) { return std::realloc(oldBlock, size); }

void CMemMidiFile::GiveBackBlock(void* oldBlock) { std::free(oldBlock); }

uint8_t* CMemMidiFile::Alloc(size_t size) {
  void* taken = TakeBlock(size);
  if (!taken) {
    platform::host().MessageBox(NoStorageText, WarningCaption, platform::Buttons::Ok);
    return nullptr;
  }
  block = taken;
  return static_cast<uint8_t*>(taken);
}

// Works from block and ignores the pointer passed in. On failure block is kept, since realloc
// leaves the old block valid and still owned.
uint8_t* CMemMidiFile::Realloc(uint8_t*, size_t size) {
  // A buffer loaded into the song pool has no block and cannot grow.
  void* resized = block ? ResizeBlock(block, size) : nullptr;
  if (!resized) {
    platform::host().MessageBox(NoGrowthText, ErrorCaption, platform::Buttons::Ok);
    return nullptr;
  }
  block = resized;
  return static_cast<uint8_t*>(resized);
}

// For a pool buffer block is null, so nothing is freed here and ReleaseBuffer merely forgets the
// address.
void CMemMidiFile::Free(uint8_t*) {
  if (block) GiveBackBlock(block);
  block = nullptr;
}

// --- CMemMidiFile: the image -----------------------------------------------------------

void CMemMidiFile::Init(int16_t formatWord, int16_t trackCount, int16_t division) {
  format = formatWord;
  ntrks = trackCount;
  ppq = division;
  // Drops the contents but keeps buffer and capacity, so recording again allocates only when it
  // outgrows the earlier capacity. The position does not follow the length, hence the seek before
  // writing.
  SetLength(0);
  SeekTo(0);
  Write32(0);
}

void CMemMidiFile::FinishTrack() {
  size_t size = GetLength();
  SeekTo(0);
  // A 12-byte image stores 8. Appending more entries afterwards needs a seek to the end, or they
  // would overwrite the first ones.
  Write32(size >= 4 ? static_cast<uint32_t>(size - 4) : 0);
}

int16_t CMemMidiFile::Rewind() {
  SeekTo(0);
  if (GetLength() < 5) return -4;
  SeekTo(4);
  return 0;
}

uint32_t CMemMidiFile::ReadVarLen() {
  int byte = ReadByte();
  if (byte < 0) return 0;
  uint32_t value = static_cast<uint32_t>(byte) & 0x7F;
  while (byte & 0x80) {
    byte = ReadByte();
    if (byte < 0) break;
    value = (value << 7) | (static_cast<uint32_t>(byte) & 0x7F);
  }
  return value;
}

int16_t CMemMidiFile::ReadEvent(uint32_t& time, MidiMessage& message) {
  if (GetPosition() == GetLength()) return -4;
  time = ReadVarLen();
  uint8_t bytes[3];
  // A truncated entry uses up the remaining bytes, so later calls also return -4; time may already
  // have been changed by then.
  if (Read(bytes, 3) < 3) return -4;
  message = {bytes[0], bytes[1], bytes[2]};
  return 0;
}

uint32_t CMemMidiFile::PeekNoteOnTime() {
  size_t remembered = GetPosition();
  uint32_t time = NoNoteOn;
  MidiMessage message;
  // Each pass overwrites time, which is how the last entry's time remains when no note-on is
  // found. Velocity is not tested, so a note-on status with velocity 0 also ends the search.
  while (ReadEvent(time, message) == 0 && StatusKind(message.status) != 0x90) {
  }
  SeekTo(remembered);
  return time;
}

int16_t CMemMidiFile::WriteEvent(const CMidiEvent& event) {
  WriteVarLen(event.ticks);
  // ReadEvent takes exactly three bytes after each time, so a message of another length would
  // misalign every entry behind it.
  if (event.msgLength > 0) Write(event.Bytes(), static_cast<size_t>(event.msgLength));
  return 0;
}

void CMemMidiFile::WriteMessage(uint32_t time, const MidiMessage& message) {
  WriteVarLen(time);
  const uint8_t bytes[3] = {message.status, message.data1, message.data2};
  Write(bytes, 3);
}

void CMemMidiFile::WriteVarLen(uint32_t value) {
  uint8_t bytes[4];
  Write(bytes, static_cast<size_t>(EncodeVarLen(value, bytes)));
}

void CMemMidiFile::Write32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Write(bytes, 4);
}

// --- CMemMidiFile: the Standard MIDI File writer ---------------------------------------

int16_t CMemMidiFile::WriteMidiFile(const std::string& fileName) {
  // The whole file is built first and then replaces the target, so an empty image or a
  // failed write leaves an existing file as it was.
  if (Rewind() != 0) return -1;
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(ppq) >> 8));
  out.push_back(static_cast<uint8_t>(ppq));
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  size_t lengthAt = out.size();
  Append32(out, 0xFFFFFF7F);  // placeholder: the four-byte form of WriteVarLen(0xFFFFFFFF)
  size_t dataStart = out.size();
  uint32_t previous = 0;
  uint32_t time = 0;
  MidiMessage message;
  while (ReadEvent(time, message) == 0) {
    // The image holds absolute times, the file deltas: entries at 480 and 600 give 480 and 120.
    // Times must not decrease, because the unsigned difference would wrap to a huge delta.
    AppendVarLen(out, time - previous);
    previous = time;
    const uint8_t bytes[3] = {message.status, message.data1, message.data2};
    out.insert(out.end(), bytes, bytes + FileMessageBytes(message.status));
  }
  // End-of-track event at delta 0; it is added before the length is measured because the chunk
  // length includes it.
  out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
  uint32_t length = static_cast<uint32_t>(out.size() - dataStart);
  for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  return platform::WriteFileReplacing(fileName, out.data(), out.size()) ? 0 : -1;
}

// --- CMemMidiFile: the archive record --------------------------------------------------

void CMemMidiFile::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreRecord(ar);
  } else {
    LoadRecord(ar);
  }
}

void CMemMidiFile::StoreRecord(CArchive& ar) {
  // Only the low 16 bits of the growth step are kept. The field order here must match LoadRecord.
  ar << static_cast<uint16_t>(GetGrowBytes() & 0xFFFF);
  ar << static_cast<uint32_t>(GetCapacity()) << static_cast<uint32_t>(GetLength());
  ar << format << ntrks << ppq;
  if (GetLength() > 0) ar.WriteRawBlock(GetBuffer(), GetLength());
}

void CMemMidiFile::LoadRecord(CArchive& ar) {
  bufferLoaded = 0;
  uint16_t growWord = 0;
  uint32_t capacity = 0;
  uint32_t size = 0;
  ar >> growWord >> capacity >> size >> format >> ntrks >> ppq;
  // The size comes from the file: a record whose size exceeds its capacity is damaged.
  if (size > capacity) throw CArchiveException(CArchiveException::genericException);
  // Also clears block, so that a pool buffer attached below is not mistaken for a heap block when
  // it is grown or freed.
  ReleaseBuffer();
  Attach(nullptr, 0, growWord);
  // With no buffer attached, the first later write goes through Alloc and gets a heap block that
  // can grow.
  if (capacity == 0) {
    bufferLoaded = 1;
    return;
  }
  auto* buffer = static_cast<uint8_t*>(TakeSongStorage(capacity));
  if (!buffer) return;
  Attach(buffer, capacity, growWord);
  bufferLoaded = 1;
  if (size == 0) return;
  ar.CheckAvailable(size);
  if (ar.ReadRawBlock(buffer, size) != size) throw CArchiveException(CArchiveException::endOfFile);
  // Set only after a full read, so a short one leaves the length at 0. The position is still 0, on
  // the length field, so Rewind must come before ReadEvent.
  SetLength(size);
}
