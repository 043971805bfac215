/*
 * Moves typed values, strings and object graphs between memory and a little-endian byte stream.
 * Loading decodes from the window bufferPos_ to bufferEnd_ of buffer_, which is refilled from
 * file_; storing appends to the vector behind out_. Object references recurse: ReadObject and
 * WriteObject call Serialize, which may come back for nested objects. Classes and objects share
 * one index sequence, kept in loadMap_ or storeMap_, and both directions must number entries in
 * the same order or back references resolve wrongly.
 */
#include "archive/Archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "archive/WideText.h"
#include "platform/Platform.h"

namespace {

// Tag forms of an object reference: a WORD below 0x7FFF is an object index, the same with the top
// bit set is a class index, 0x7FFF announces a DWORD whose bit 31 is the class flag, and 0xFFFF
// announces a class record.
constexpr uint16_t NullTag = 0x0000;
constexpr uint16_t BigIndexTag = 0x7FFF;
constexpr uint16_t NewClassTag = 0xFFFF;
constexpr uint16_t ClassTagWordBit = 0x8000;
constexpr uint32_t ClassTagBit = 0x80000000u;
constexpr uint16_t MaxClassNameLength = 63;

// Escapes that widen a prefix: byte 0xFF is followed by a WORD, and WORD 0xFFFF by a DWORD. WORD
// 0xFFFE in a string prefix marks two-byte characters, with a new prefix after it.
constexpr uint8_t LongStringByte = 0xFF;
constexpr uint16_t WideStringMarker = 0xFFFE;
constexpr uint16_t LongerStringWord = 0xFFFF;
constexpr uint16_t LongCountWord = 0xFFFF;
constexpr uint64_t MinBytesPerElement = 2;  // an object reference is at least its WORD tag

class MemoryReadable : public platform::ReadableFile {
 public:
  MemoryReadable(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  long Read(void* out, size_t n) override {
    // Clamped to what remains, so a read at the end returns 0, which the archive takes as end of
    // data.
    size_t count = std::min(n, size_ - position_);
    if (count > 0) std::memcpy(out, data_ + position_, count);
    position_ += count;
    return static_cast<long>(count);
  }
  uint64_t Length() override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

// --- Construction -----------------------------------------------------------------------

CArchive::CArchive(platform::ReadableFile& file, uint32_t bufferSize)
    : mode_(load), file_(&file), fileBytesLeft_(file.Length()),
      buffer_(std::max(bufferSize, MinBufferSize)) {}

// ownedFile_ is declared before file_ in the class and so is initialised first; file_ depends on
// that order.
CArchive::CArchive(const void* data, size_t size, uint32_t bufferSize)
    : mode_(load), ownedFile_(std::make_unique<MemoryReadable>(data, size)),
      file_(ownedFile_.get()), fileBytesLeft_(size),
      buffer_(std::max(bufferSize, MinBufferSize)) {}

// Bytes already in the vector are kept; outStart_ remembers their number so that BytesStored
// leaves them out.
CArchive::CArchive(std::vector<uint8_t>& out) : mode_(store), out_(&out), outStart_(out.size()) {}

CArchive::CArchive(const std::string& fileName, Mode mode, uint32_t bufferSize)
    : mode_(mode), fileName_(fileName) {
  if (mode == store) {
    out_ = &ownedOut_;
    return;
  }
  ownedFile_ = platform::OpenForReading(fileName);
  if (ownedFile_ == nullptr) throw CFileException(CFileException::fileNotFound, fileName);
  file_ = ownedFile_.get();
  fileBytesLeft_ = file_->Length();
  buffer_.resize(std::max(bufferSize, MinBufferSize));
}

CArchive::~CArchive() = default;

void CArchive::Close() {
  if (IsStoring() && out_ == &ownedOut_ && !fileName_.empty()) {
    // Cleared before the write, so a second Close after a failed one does not try to write again.
    out_ = nullptr;
    if (!platform::WriteFileReplacing(fileName_, ownedOut_.data(), ownedOut_.size())) {
      throw CFileException(CFileException::genericException, fileName_);
    }
  }
  out_ = nullptr;
  file_ = nullptr;
  ownedFile_.reset();
  loadMap_.clear();
  storeMap_.clear();
}

void CArchive::RequireLoading() const {
  if (!IsLoading()) Fail(CArchiveException::writeOnly);
}

void CArchive::RequireStoring() const {
  if (!IsStoring()) Fail(CArchiveException::readOnly);
  // out_ is null once the archive has been closed.
  if (out_ == nullptr) Fail(CArchiveException::genericException);
}

void CArchive::Fail(CArchiveException::Cause cause) const {
  throw CArchiveException(cause, fileName_);
}

// --- Loading: bytes ---------------------------------------------------------------------

size_t CArchive::ReadFromFile(void* out, size_t n) {
  if (file_ == nullptr) Fail(CArchiveException::genericException);
  long got = file_->Read(out, n);
  if (got < 0) throw CFileException(CFileException::hardIO, fileName_);
  auto count = static_cast<size_t>(got);
  // Clamped so that a file yielding more than its reported length cannot wrap the unsigned
  // counter.
  fileBytesLeft_ -= std::min<uint64_t>(count, fileBytesLeft_);
  return count;
}

size_t CArchive::ReadUnbuffered(uint8_t* out, size_t n) {
  size_t done = 0;
  // A single read may deliver less than asked; only a count of 0 ends the loop.
  while (done < n) {
    size_t got = ReadFromFile(out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Makes at least n bytes available in the buffer, keeping what is already there.
void CArchive::Buffer(size_t n) {
  // n must not exceed the buffer size. The callers ask for at most 4 bytes, and MinBufferSize
  // guarantees room for that.
  if (bufferEnd_ - bufferPos_ >= n) return;
  std::memmove(buffer_.data(), buffer_.data() + bufferPos_, bufferEnd_ - bufferPos_);
  bufferEnd_ -= bufferPos_;
  bufferPos_ = 0;
  while (bufferEnd_ < n) {
    // Asks for all the free space, not just n, so the file position usually runs ahead of the
    // archive's. Raw block reads have to drain this surplus first.
    size_t got = ReadFromFile(buffer_.data() + bufferEnd_, buffer_.size() - bufferEnd_);
    if (got == 0) Fail(CArchiveException::endOfFile);
    bufferEnd_ += got;
  }
}

uint64_t CArchive::BytesLeft() const { return fileBytesLeft_ + (bufferEnd_ - bufferPos_); }

void CArchive::CheckAvailable(uint64_t n) const {
  if (n > BytesLeft()) Fail(CArchiveException::endOfFile);
}

template <class T>
T CArchive::ReadLittleEndian() {
  RequireLoading();
  Buffer(sizeof(T));
  T value = 0;
  // The lowest byte comes first: 34 12 gives 0x1234. Each byte is widened to T before the shift so
  // that its bits are not lost.
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T(buffer_[bufferPos_ + i]) << (8 * i));
  bufferPos_ += sizeof(T);
  return value;
}

uint8_t CArchive::ReadByte() { return ReadLittleEndian<uint8_t>(); }
uint16_t CArchive::ReadWord() { return ReadLittleEndian<uint16_t>(); }
uint32_t CArchive::ReadDword() { return ReadLittleEndian<uint32_t>(); }
int32_t CArchive::ReadLong() { return static_cast<int32_t>(ReadLittleEndian<uint32_t>()); }
float CArchive::ReadFloat() { return std::bit_cast<float>(ReadLittleEndian<uint32_t>()); }

size_t CArchive::Read(void* out, size_t n) {
  RequireLoading();
  auto* target = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    // Buffered bytes go first to keep stream order. With a 128-byte buffer holding 100 bytes, a
    // read of 300 copies those 100 and takes the other 200 directly; a read of 150 copies 100,
    // refills, and copies 50.
    size_t take = std::min(n - done, bufferEnd_ - bufferPos_);
    if (take > 0) std::memcpy(target + done, buffer_.data() + bufferPos_, take);
    bufferPos_ += take;
    done += take;
    if (done == n) break;
    // What is left is at least a buffer's worth: take it straight from the file.
    if (n - done >= buffer_.size()) return done + ReadUnbuffered(target + done, n - done);
    bufferPos_ = bufferEnd_ = 0;
    bufferEnd_ = ReadFromFile(buffer_.data(), buffer_.size());
    // The end of the file gives a short count here, not an exception; callers that need all n
    // bytes compare the result.
    if (bufferEnd_ == 0) break;
  }
  return done;
}

size_t CArchive::ReadRawBlock(void* out, size_t n) {
  auto* target = static_cast<uint8_t*>(out);
  // Unlike Read, this never refills the buffer, even for a small remainder, so nothing past the
  // block is read ahead.
  const size_t readAhead = TakeReadAhead(target, n);
  return readAhead + ReadUnbuffered(target + readAhead, n - readAhead);
}

size_t CArchive::TakeReadAhead(void* out, size_t n) {
  RequireLoading();
  // A result below n means the buffer is now empty and the next byte of the stream is the next one
  // in the file.
  const size_t readAhead = std::min(n, bufferEnd_ - bufferPos_);
  if (readAhead > 0) std::memcpy(out, buffer_.data() + bufferPos_, readAhead);
  bufferPos_ += readAhead;
  return readAhead;
}

size_t CArchive::ExchangeField(void* field, size_t n) {
  if (IsLoading()) return Read(field, n);
  Write(field, n);
  return n;
}

// --- Loading: strings and counts ------------------------------------------------------

// One length prefix; a wide marker is reported only on the first prefix of a string
// (a second marker reads as the length 0xFFFE).
namespace {

// Examples: 05 is length 5; FF 2C 01 is 300; FF FE FF 05 is 5 wide characters. The recursion
// passes false for allowWideMarker, so it goes one level deep at most.
uint64_t ReadLengthPrefix(CArchive& ar, bool allowWideMarker, bool& wide) {
  uint8_t shortLength = ar.ReadByte();
  if (shortLength != LongStringByte) return shortLength;
  uint16_t length = ar.ReadWord();
  if (allowWideMarker && length == WideStringMarker) {
    wide = true;
    return ReadLengthPrefix(ar, false, wide);
  }
  if (length != LongerStringWord) return length;
  return ar.ReadDword();
}

}  // namespace

std::string CArchive::ReadString() {
  RequireLoading();
  bool wide = false;
  uint64_t length = ReadLengthPrefix(*this, true, wide);
  // For wide text the prefix counts two-byte units, so 5 means 10 bytes. Doubling in 64 bits keeps
  // the largest DWORD length from wrapping before CheckAvailable sees it, which must happen before
  // the string is sized.
  uint64_t byteCount = wide ? 2 * length : length;
  CheckAvailable(byteCount);
  std::string bytes(static_cast<size_t>(byteCount), '\0');
  if (Read(bytes.data(), bytes.size()) != bytes.size()) Fail(CArchiveException::endOfFile);
  return wide ? archive::Utf16LeToCp1252(bytes) : bytes;
}

uint32_t CArchive::ReadCount() {
  uint16_t shortCount = ReadWord();
  uint32_t count = shortCount != LongCountWord ? shortCount : ReadDword();
  // MinBytesPerElement is 64 bits wide, which makes the product so too: a count of 0x80000000 asks
  // for 0x100000000 bytes instead of wrapping to 0.
  CheckAvailable(count * MinBytesPerElement);
  return count;
}

// --- Loading: object references -------------------------------------------------------

uint32_t CArchive::NextLoadIndex() {
  // The map size is the next free index because entry 0 is taken by the null reference. The
  // highest index allowed matches the one in NextStoreIndex.
  if (loadMap_.size() > MaxMapIndex) Fail(CArchiveException::badIndex);
  return static_cast<uint32_t>(loadMap_.size());
}

const CArchive::LoadEntry& CArchive::LoadedEntry(uint32_t index) {
  // The returned reference points into loadMap_ and is invalid once another entry is added.
  if (index >= loadMap_.size()) Fail(CArchiveException::badIndex);
  return loadMap_[index];
}

// Reads what follows NewClassTag: schema WORD, name length WORD, then the name without a
// terminator. The class gets its index here, before the object that follows it.
const CRuntimeClass* CArchive::ReadClassRecord(uint32_t& schema) {
  uint16_t fileSchema = ReadWord();
  uint16_t length = ReadWord();
  char name[MaxClassNameLength + 1];
  // The length test must come first, since it keeps Read within name.
  if (length > MaxClassNameLength || Read(name, length) != length) {
    Fail(CArchiveException::badClass);
  }
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name, length);
  if (runtimeClass == nullptr) Fail(CArchiveException::badClass);
  // A versionable class accepts any schema from the stream, and its Serialize can ask
  // GetObjectSchema which one it got. Other classes must match exactly, with the flag bit masked
  // out.
  bool versionable = (runtimeClass->schema & VersionableSchema) != 0;
  if ((runtimeClass->schema & ~VersionableSchema) != fileSchema && !versionable) {
    Fail(CArchiveException::badSchema);
  }
  schema = fileSchema;
  // Called for its limit check alone; the push below takes that index.
  NextLoadIndex();
  loadMap_.push_back({nullptr, runtimeClass, schema});
  return runtimeClass;
}

CObject* CArchive::LoadNewObject(const CRuntimeClass* runtimeClass, uint32_t schema) {
  uint32_t index = NextLoadIndex();
  CObject* object = nullptr;
  try {
    object = runtimeClass->CreateObject();
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
  if (object == nullptr) throw CMemoryException();
  // Entered before Serialize runs, so that references back to this object from inside its own
  // record resolve, and nested objects get higher indices, as in WriteObject.
  loadMap_.push_back({object, nullptr, 0});
  // Nested loads overwrite currentSchema_, so the outer value is put back on both ways out.
  uint32_t outerSchema = currentSchema_;
  currentSchema_ = schema;
  try {
    object->Serialize(*this);
  } catch (...) {
    // Nobody else holds the half-read object yet.
    currentSchema_ = outerSchema;
    // Looked up again by index because nested loads may have reallocated the map. Clearing it
    // keeps a dangling pointer out of the map.
    loadMap_[index].object = nullptr;
    delete object;
    throw;
  }
  currentSchema_ = outerSchema;
  return object;
}

CObject* CArchive::ReadObject(const CRuntimeClass* required) {
  RequireLoading();
  if (loadMap_.empty()) loadMap_.emplace_back();  // index 0: the null reference
  uint16_t word = ReadWord();
  const CRuntimeClass* runtimeClass = nullptr;
  uint32_t schema = 0;
  if (word == NewClassTag) {
    runtimeClass = ReadClassRecord(schema);
  } else {
    // Brings both widths to one form with the class flag in bit 31: 0x8003 becomes 0x80000003,
    // class index 3, while 0x0005 stays object index 5. NullTag selects entry 0, whose null object
    // is returned below.
    uint32_t tag = word == BigIndexTag ? ReadDword()
                                       : (word & 0x7FFFu) | ((word & ClassTagWordBit) ? ClassTagBit : 0);
    const LoadEntry& entry = LoadedEntry(tag & ~ClassTagBit);
    if ((tag & ClassTagBit) == 0) {
      // A back reference must name an object (or be null), not a class entry.
      if (entry.runtimeClass != nullptr) Fail(CArchiveException::badIndex);
      if (required != nullptr && entry.object != nullptr && !entry.object->IsKindOf(required)) {
        Fail(CArchiveException::badClass);
      }
      return entry.object;
    }
    // A class tag means a new object of a class already recorded. Index 0 or an object's index
    // fails here.
    if (entry.runtimeClass == nullptr) Fail(CArchiveException::badIndex);
    // Copied out of the entry because LoadNewObject grows the map.
    runtimeClass = entry.runtimeClass;
    schema = entry.schema;
  }
  // Checked before creation, so an object of the wrong class is never constructed.
  if (required != nullptr && !runtimeClass->IsDerivedFrom(required)) Fail(CArchiveException::badClass);
  return LoadNewObject(runtimeClass, schema);
}

// --- Storing ----------------------------------------------------------------------------

template <class T>
void CArchive::WriteLittleEndian(T value) {
  RequireStoring();
  for (size_t i = 0; i < sizeof(T); ++i) out_->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void CArchive::WriteByte(uint8_t value) { WriteLittleEndian(value); }
void CArchive::WriteWord(uint16_t value) { WriteLittleEndian(value); }
void CArchive::WriteDword(uint32_t value) { WriteLittleEndian(value); }
void CArchive::WriteLong(int32_t value) { WriteLittleEndian(static_cast<uint32_t>(value)); }
void CArchive::WriteFloat(float value) { WriteLittleEndian(std::bit_cast<uint32_t>(value)); }

void CArchive::Write(const void* data, size_t n) {
  RequireStoring();
  const auto* bytes = static_cast<const uint8_t*>(data);
  out_->insert(out_->end(), bytes, bytes + n);
}

size_t CArchive::BytesStored() const { return out_ != nullptr ? out_->size() - outStart_ : 0; }

void CArchive::WriteString(const std::string& text) {
  size_t length = text.size();
  // The widest prefix is a DWORD, so longer text cannot be expressed.
  if (length > UINT32_MAX) Fail(CArchiveException::genericException);
  // 254 bytes take the prefix FE, while 255 take FF FF 00. The WORD form stops below 0xFFFE, since
  // that length would read back as the wide marker; from there on the DWORD form is used.
  if (length < LongStringByte) {
    WriteByte(static_cast<uint8_t>(length));
  } else if (length < WideStringMarker) {
    WriteByte(LongStringByte);
    WriteWord(static_cast<uint16_t>(length));
  } else {
    WriteByte(LongStringByte);
    WriteWord(LongerStringWord);
    WriteDword(static_cast<uint32_t>(length));
  }
  Write(text.data(), length);
}

void CArchive::WriteCount(uint32_t count) {
  // 65534 is stored as a WORD; 65535 equals the escape value and needs the DWORD.
  if (count < LongCountWord) {
    WriteWord(static_cast<uint16_t>(count));
    return;
  }
  WriteWord(LongCountWord);
  WriteDword(count);
}

uint32_t CArchive::NextStoreIndex() {
  if (storeCount_ >= MaxMapIndex) Fail(CArchiveException::badIndex);
  // Increments first, so the first index is 1 and 0 remains the null reference.
  return ++storeCount_;
}

void CArchive::WriteIndexTag(uint32_t index, uint32_t flag) {
  // Index 0x7FFF must take the long form: as an object it would equal BigIndexTag, and with the
  // class bit it would become 0xFFFF, which is NewClassTag.
  if (index < BigIndexTag) {
    WriteWord(static_cast<uint16_t>(index | (flag != 0 ? ClassTagWordBit : 0)));
    return;
  }
  WriteWord(BigIndexTag);
  WriteDword(index | flag);
}

void CArchive::WriteClassTag(const CRuntimeClass* runtimeClass) {
  auto known = storeMap_.find(runtimeClass);
  if (known != storeMap_.end()) {
    WriteIndexTag(known->second, ClassTagBit);
    return;
  }
  size_t length = std::strlen(runtimeClass->className);
  if (length > MaxClassNameLength) Fail(CArchiveException::badClass);
  WriteWord(NewClassTag);
  WriteWord(static_cast<uint16_t>(runtimeClass->schema));
  WriteWord(static_cast<uint16_t>(length));
  Write(runtimeClass->className, length);
  // Numbered after its record and before the object, the order in which ReadClassRecord and
  // LoadNewObject fill loadMap_.
  storeMap_[runtimeClass] = NextStoreIndex();
}

void CArchive::WriteObject(const CObject* object) {
  RequireStoring();
  if (object == nullptr) {
    WriteWord(NullTag);
    return;
  }
  // Objects are recognised by address, so each one must stay alive while the archive is storing; a
  // reused address would be written as a back reference.
  auto known = storeMap_.find(object);
  if (known != storeMap_.end()) {
    WriteIndexTag(known->second, 0);
    return;
  }
  const CRuntimeClass* runtimeClass = object->GetRuntimeClass();
  if (!runtimeClass->IsPersistent()) Fail(CArchiveException::badClass);
  WriteClassTag(runtimeClass);
  // Registered before Serialize so that cycles end in a back reference. For two objects of one
  // class, the first writes a class record (index 1) and becomes 2; the second writes 0x8001 and,
  // if the first held no further references, becomes 3. Storing the first again writes just
  // 0x0002.
  storeMap_[object] = NextStoreIndex();
  // Storing reads the object only; Serialize is one operation for both directions.
  const_cast<CObject*>(object)->Serialize(*this);
}
