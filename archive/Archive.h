// The object archive: a little-endian, unpadded byte stream in which each persistent
// object's fields stand in the order its Serialize handles them.
//
// One Serialize per class loads and stores:
//   void CSample::Serialize(CArchive& ar) {
//     ar.Exchange(blockSize);            // DWORD: >> when loading, << when storing
//     ar.Exchange(baseRate);
//     ar.ExchangeField(spare8, 80);      // fixed field
//     if (ar.IsLoading()) { ar.CheckAvailable(blockSize); ... ar.ReadRawBlock(p, n); }
//     else ar.WriteRawBlock(p, n);
//   }
// Item widths follow the C++ type: uint8_t BYTE, uint16_t/int16_t WORD, uint32_t DWORD,
// int32_t LONG, float FLOAT, std::string String (Windows-1252 bytes), CObject* (or a
// pointer to a derived class) an object reference.
//
// Errors (archive/Exceptions.h), all thrown by value:
//   CArchiveException endOfFile  an item needs more bytes than the stream still holds;
//                                also a string length, count or raw-block length larger
//                                than what remains, checked before anything is sized
//   CArchiveException badIndex / badClass / badSchema  object references and class records
//   CArchiveException readOnly / writeOnly             the wrong direction
//   CFileException                a read error, a file that cannot be opened or written
//   CMemoryException              an object that cannot be created
// A fixed field or raw block that gets fewer bytes than asked raises nothing: Read and
// ReadRawBlock return the count obtained and the record decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/Exceptions.h"
#include "archive/Object.h"
#include "platform/UninitialisedAllocator.h"

namespace platform {
class ReadableFile;
}

class CArchive {
 public:
  enum Mode { load = 0, store = 1 };

  static constexpr uint32_t LoadBufferSize = 16382;  // the default
  // What the title and song loaders ask for over a file: a song's many small pictures
  // then come in a few reads instead of a read or two each.
  static constexpr uint32_t FileLoadBufferSize = 256 * 1024;
  static constexpr uint32_t MinBufferSize = 128;     // smaller requests get this
  static constexpr uint32_t MaxMapIndex = 0x3FFFFFFD;

  // Loading from an open file (not owned), from its current position to its end.
  explicit CArchive(platform::ReadableFile& file, uint32_t bufferSize = LoadBufferSize);
  // Loading from bytes in memory; they are not copied and must outlive the archive.
  CArchive(const void* data, size_t size, uint32_t bufferSize = LoadBufferSize);
  // Storing: every item is appended to `out` as it is written.
  explicit CArchive(std::vector<uint8_t>& out);
  // By file name. load: opens it through the platform (CFileException fileNotFound
  // when it cannot). store: collects the bytes and writes the file whole on Close
  // (CFileException when that fails), replacing any old one only on success.
  CArchive(const std::string& fileName, Mode mode, uint32_t bufferSize = LoadBufferSize);
  CArchive(const char* fileName, Mode mode, uint32_t bufferSize = LoadBufferSize)
      : CArchive(std::string(fileName), mode, bufferSize) {}

  // Without Close, a storing archive over a file name writes nothing.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  void Close();

  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  const std::string& GetFileName() const { return fileName_; }
  // The schema of the class whose record is being read through an object reference
  // (differs from the class's own only for versionable classes).
  uint32_t GetObjectSchema() const { return currentSchema_; }

  // --- Loading --------------------------------------------------------------------
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDword();
  int32_t ReadLong();
  float ReadFloat();
  // Fixed field: returns the number of bytes obtained (fewer only at the end).
  size_t Read(void* out, size_t n);
  std::string ReadString();
  // The element count of an object array; every element takes at least a WORD tag, so
  // a count the remaining bytes cannot hold fails with endOfFile.
  uint32_t ReadCount();
  // A new object (created by class name and loaded), an earlier one, or null. With
  // `required`, an object whose class does not derive from it fails with badClass.
  CObject* ReadObject(const CRuntimeClass* required = nullptr);
  // A raw block: the bytes already read ahead into the buffer are handed over first,
  // the rest comes straight from the file without passing the buffer. Returns the
  // number of bytes obtained.
  size_t ReadRawBlock(void* out, size_t n);
  // The first step of a raw block alone: up to n of the bytes already read ahead into
  // the buffer, without reading the file. Returns the number handed over.
  size_t TakeReadAhead(void* out, size_t n);
  // Bytes the stream still holds after the current position.
  uint64_t BytesLeft() const;
  // Fails with endOfFile unless n more bytes remain. A record calls it with a length
  // it read before sizing anything by that length.
  void CheckAvailable(uint64_t n) const;

  // --- Storing --------------------------------------------------------------------
  void WriteByte(uint8_t value);
  void WriteWord(uint16_t value);
  void WriteDword(uint32_t value);
  void WriteLong(int32_t value);
  void WriteFloat(float value);
  void Write(const void* data, size_t n);
  void WriteString(const std::string& text);
  void WriteCount(uint32_t count);
  // Writes a reference, with a class record and the object's own record the first
  // time this archive meets the object. Non-persistent classes fail with badClass.
  void WriteObject(const CObject* object);
  void WriteRawBlock(const void* data, size_t n) { Write(data, n); }
  // Bytes stored so far.
  size_t BytesStored() const;

  // --- Both directions ------------------------------------------------------------
  CArchive& operator>>(uint8_t& v) { v = ReadByte(); return *this; }
  CArchive& operator>>(uint16_t& v) { v = ReadWord(); return *this; }
  CArchive& operator>>(int16_t& v) { v = static_cast<int16_t>(ReadWord()); return *this; }
  CArchive& operator>>(uint32_t& v) { v = ReadDword(); return *this; }
  CArchive& operator>>(int32_t& v) { v = ReadLong(); return *this; }
  CArchive& operator>>(float& v) { v = ReadFloat(); return *this; }
  CArchive& operator>>(std::string& v) { v = ReadString(); return *this; }
  CArchive& operator>>(CObject*& v) { v = ReadObject(); return *this; }
  template <class T>
  CArchive& operator>>(T*& v) {
    v = static_cast<T*>(ReadObject(RUNTIME_CLASS(T)));
    return *this;
  }

  CArchive& operator<<(uint8_t v) { WriteByte(v); return *this; }
  CArchive& operator<<(uint16_t v) { WriteWord(v); return *this; }
  CArchive& operator<<(int16_t v) { WriteWord(static_cast<uint16_t>(v)); return *this; }
  CArchive& operator<<(uint32_t v) { WriteDword(v); return *this; }
  CArchive& operator<<(int32_t v) { WriteLong(v); return *this; }
  CArchive& operator<<(float v) { WriteFloat(v); return *this; }
  CArchive& operator<<(const std::string& v) { WriteString(v); return *this; }
  CArchive& operator<<(const CObject* v) { WriteObject(v); return *this; }

  // Loads into `value` or stores it, as the direction says.
  template <class T>
  CArchive& Exchange(T& value) {
    if (IsLoading()) {
      *this >> value;
    } else {
      *this << value;
    }
    return *this;
  }
  // A fixed field of n bytes either way; returns the bytes obtained or stored.
  size_t ExchangeField(void* field, size_t n);

 private:
  struct LoadEntry {
    CObject* object = nullptr;
    const CRuntimeClass* runtimeClass = nullptr;  // set for class entries
    uint32_t schema = 0;
  };

  void RequireLoading() const;
  void RequireStoring() const;
  [[noreturn]] void Fail(CArchiveException::Cause cause) const;
  void Buffer(size_t n);
  size_t ReadFromFile(void* out, size_t n);
  size_t ReadUnbuffered(uint8_t* out, size_t n);
  template <class T>
  T ReadLittleEndian();
  template <class T>
  void WriteLittleEndian(T value);
  uint64_t ReadStringLength();

  uint32_t NextLoadIndex();
  const CRuntimeClass* ReadClassRecord(uint32_t& schema);
  const LoadEntry& LoadedEntry(uint32_t index);
  CObject* LoadNewObject(const CRuntimeClass* runtimeClass, uint32_t schema);
  uint32_t NextStoreIndex();
  void WriteClassTag(const CRuntimeClass* runtimeClass);
  void WriteIndexTag(uint32_t index, uint32_t flag);

  Mode mode_;
  std::string fileName_;
  uint32_t currentSchema_ = 0;

  // Loading.
  std::unique_ptr<platform::ReadableFile> ownedFile_;
  platform::ReadableFile* file_ = nullptr;
  uint64_t fileBytesLeft_ = 0;  // in the file after what was taken from it
  platform::UninitialisedBytes buffer_;
  size_t bufferPos_ = 0;
  size_t bufferEnd_ = 0;
  std::vector<LoadEntry> loadMap_;

  // Storing.
  std::vector<uint8_t> ownedOut_;
  std::vector<uint8_t>* out_ = nullptr;
  size_t outStart_ = 0;
  std::unordered_map<const void*, uint32_t> storeMap_;  // objects and classes alike
  uint32_t storeCount_ = 0;                             // highest index given
};
