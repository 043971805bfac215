// The in-memory track image and the memory file it lives in.
//
// Image: a 4-byte big-endian length field (readers skip it), then entries of
// (variable-length absolute time in ticks, three MidiMessage bytes) in time order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/Object.h"
#include "midi/MidiEvent.h"

class CArchive;

// A byte buffer with a position, a size (bytes in use) and a capacity, read and written
// at the position like a file. Writing past the capacity grows the buffer in steps of
// growBytes through the storage operations, which a derived class replaces.
class CMemFile : public CObject {
 public:
  explicit CMemFile(uint32_t growBytes = 1024) : growBytes_(growBytes) {}
  ~CMemFile() override = default;
  CMemFile(const CMemFile&) = delete;
  CMemFile& operator=(const CMemFile&) = delete;

  // Reads up to n bytes at the position; returns the count read.
  size_t Read(void* out, size_t n);
  // Writes n bytes at the position, growing the buffer first when needed; throws the
  // memory error when the storage operations give no storage.
  void Write(const void* data, size_t n);
  void SeekTo(size_t position) { position_ = position < size_ ? position : size_; }
  // One byte at the position, or -1 at the end of the data.
  int ReadByte() { return position_ < size_ ? buffer_[position_++] : -1; }

  size_t GetPosition() const { return position_; }
  size_t GetLength() const { return size_; }
  size_t GetCapacity() const { return capacity_; }
  uint32_t GetGrowBytes() const { return growBytes_; }
  const uint8_t* GetBuffer() const { return buffer_; }

 protected:
  // Storage operations: give the new buffer's address, or null for no storage.
  virtual uint8_t* Alloc(size_t size) = 0;
  virtual uint8_t* Realloc(uint8_t* buffer, size_t size) = 0;
  virtual void Free(uint8_t* buffer) = 0;

  // For loading: adopt a buffer placed elsewhere (the song pool), size and position 0.
  void Attach(uint8_t* buffer, size_t capacity, uint32_t growBytes);
  void SetLength(size_t size) { size_ = size; }
  void ReleaseBuffer();

 private:
  void GrowToCover(size_t end);

  uint8_t* buffer_ = nullptr;
  size_t position_ = 0;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint32_t growBytes_;
};

class CMemMidiFile : public CMemFile {
  DECLARE_SERIAL(CMemMidiFile)

 public:
  static constexpr uint32_t GrowSize = 1024;
  static constexpr uint32_t NoNoteOn = 0x7FFFFFFF;

  CMemMidiFile() : CMemFile(GrowSize) {}
  // Gives a run-time block back; a buffer in the song pool goes with the pool.
  ~CMemMidiFile() override;

  // Sets the header words and empties the image to its 4-byte length field 0.
  void Init(int16_t format, int16_t ntrks, int16_t ppq);
  // Writes (size - 4) into the length field; the position is left after it.
  void FinishTrack();

  void SetFormat(int16_t value) { format = value; }
  void SetNtrks(int16_t value) { ntrks = value; }
  void SetPpq(int16_t value) { ppq = value; }
  int16_t GetFormat() const { return format; }
  int16_t GetNtrks() const { return ntrks; }
  int16_t GetPpq() const { return ppq; }

  // 0 with the position at the first entry, or -4 when the image holds no entry.
  int16_t Rewind();
  // 0 with the next entry, or -4 at the end of the data or on a truncated last entry.
  int16_t ReadEvent(uint32_t& time, MidiMessage& message);
  // Time of the first note-on from the position, the last entry's time when none
  // follows, or NoNoteOn when no entry follows; the position is kept.
  uint32_t PeekNoteOnTime();

  // Append at the position: the time as a variable-length quantity, then the bytes.
  int16_t WriteEvent(const CMidiEvent& event);
  void WriteMessage(uint32_t time, const MidiMessage& message);
  void WriteVarLen(uint32_t value);
  void Write32(uint32_t value);

  // A format 0, one-track Standard MIDI File without running status; 0, or -1 when the
  // image holds no entry or the file cannot be written. The file is replaced whole, so a
  // failed write keeps the old one.
  int16_t WriteMidiFile(const std::string& fileName);

  void Serialize(CArchive& ar) override;

  // Storage: a run-time block from the heap, or a fixed buffer in the song pool.
  bool HasBlock() const { return block != nullptr; }

  int16_t format = 0;
  int16_t ntrks = 0;
  int16_t ppq = 0;
  uint32_t bufferLoaded = 0;

 protected:
  uint8_t* Alloc(size_t size) override;
  uint8_t* Realloc(uint8_t* buffer, size_t size) override;
  void Free(uint8_t* buffer) override;

  // The platform's movable blocks (zero-filled on first taking); null on failure.
  virtual void* TakeBlock(size_t size);
  virtual void* ResizeBlock(void* oldBlock, size_t size);
  virtual void GiveBackBlock(void* oldBlock);

 private:
  uint32_t ReadVarLen();
  void LoadRecord(CArchive& ar);
  void StoreRecord(CArchive& ar);

  void* block = nullptr;
};

// Variable-length quantity: 7 bits a byte, most significant group first, bit 7 set in
// every byte but the last; shortest form, bits above 27 dropped. Returns the count (1-4).
int EncodeVarLen(uint32_t value, uint8_t out[4]);
