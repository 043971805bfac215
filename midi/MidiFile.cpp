#include "midi/MidiFile.h"

#include <utility>

#include "midi/MemMidiFile.h"
#include "platform/Platform.h"

IMPLEMENT_SERIAL(CMidiFile, CObject, 1)

namespace {

constexpr int EndOfFile = -1;
constexpr int NoRunningStatus = 0;  // every real status has bit 7 set
constexpr size_t ReadChunk = 4096;
constexpr size_t KeptBehind = 16;  // bytes kept so the reader can seek back over a chunk head

// Data bytes of a channel message by its status kind; 0 for system, meta and non-status.
int DataBytes(int status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: return 0;
  }
}

}  // namespace

CMidiFile::CMidiFile() = default;
CMidiFile::~CMidiFile() = default;

// --- File access -----------------------------------------------------------------------

bool CMidiFile::Open(const std::string& fileName) { return Open(platform::OpenForReading(fileName)); }

bool CMidiFile::Open(std::unique_ptr<platform::ReadableFile> file) {
  file_ = std::move(file);
  if (!file_) return false;
  fileLength_ = file_->Length();
  window_.clear();
  windowStart_ = 0;
  position_ = 0;
  return true;
}

void CMidiFile::Close() { file_.reset(); }

int CMidiFile::ReadByte() {
  size_t windowEnd = windowStart_ + window_.size();
  if (position_ < windowEnd) return window_[position_++ - windowStart_];
  if (!file_) return EndOfFile;
  size_t keep = window_.size() < KeptBehind ? window_.size() : KeptBehind;
  window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(keep));
  windowStart_ = windowEnd - keep;
  window_.resize(keep + ReadChunk);
  long got = file_->Read(window_.data() + keep, ReadChunk);
  window_.resize(keep + static_cast<size_t>(got > 0 ? got : 0));
  if (got <= 0) return EndOfFile;
  return window_[position_++ - windowStart_];
}

bool CMidiFile::SeekBack(size_t count) {
  if (position_ < windowStart_ + count) return false;
  position_ -= count;
  return true;
}

size_t CMidiFile::BytesLeft() const {
  return position_ < fileLength_ ? static_cast<size_t>(fileLength_ - position_) : 0;
}

// The count comes from the file and may already stand at its lowest value: it wraps
// as a 32-bit count does instead of overflowing.
int CMidiFile::ReadCountedByte() {
  toBeRead = static_cast<int32_t>(static_cast<uint32_t>(toBeRead) - 1u);
  return ReadByte();
}

int32_t CMidiFile::Read32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | (static_cast<uint32_t>(ReadCountedByte()) & 0xFF);
  return static_cast<int32_t>(value);
}

int32_t CMidiFile::Read16() {
  uint32_t high = static_cast<uint32_t>(ReadCountedByte()) & 0xFF;
  uint32_t low = static_cast<uint32_t>(ReadCountedByte()) & 0xFF;
  return static_cast<int32_t>((high << 8) | low);
}

uint32_t CMidiFile::ReadVarLen() {
  int byte = ReadCountedByte();
  if (byte == EndOfFile) return 0;
  uint32_t value = static_cast<uint32_t>(byte) & 0x7F;
  while (byte & 0x80) {
    byte = ReadCountedByte();
    if (byte == EndOfFile) break;
    value = (value << 7) | (static_cast<uint32_t>(byte) & 0x7F);
  }
  return value;
}

// A differing byte does not stop the reading; only the end of the file does.
int CMidiFile::ReadTag(const char*) {
  int byte = EndOfFile;
  for (int i = 0; i < 4; ++i) {
    byte = ReadByte();
    if (byte == EndOfFile) return EndOfFile;
  }
  return byte;
}

// --- Header and tracks -----------------------------------------------------------------

int16_t CMidiFile::ReadHeader() {
  if (ReadTag("MThd") == EndOfFile) return ParseError;
  toBeRead = Read32();
  format = static_cast<int16_t>(Read16());
  ntrks = static_cast<int16_t>(Read16());
  ppq = static_cast<int16_t>(Read16());
  while (toBeRead > 0 && ReadCountedByte() != EndOfFile) {
  }
  return 0;
}

int16_t CMidiFile::ReadTrackInto(CMemMidiFile& into) {
  target = &into;
  ReadTag("MTrk");
  toBeRead = Read32();
  if (!SeekBack(8)) return ParseError;
  target->Write32(static_cast<uint32_t>(toBeRead));
  return ReadTracks();
}

int16_t CMidiFile::ReadTracks() {
  lastDelta = 0;
  trackTicks = 0;
  toBeRead = 0;
  msgCount = 0;
  msgCapacity = MsgBufferSize;
  for (int track = 0; track < ntrks; ++track) {
    int16_t result = ReadTrack();
    if (result != 0) return result;
  }
  return 0;
}

int16_t CMidiFile::ReadTrack() {
  int runningStatus = NoRunningStatus;
  if (ReadTag("MTrk") == EndOfFile) return ParseError;
  toBeRead = Read32();
  trackTicks = 0;
  while (toBeRead > 0) {
    int16_t result = ReadEvent(runningStatus);
    if (result != 0) return result;
  }
  return 0;
}

int16_t CMidiFile::ReadEvent(int& runningStatus) {
  lastDelta = static_cast<int32_t>(ReadVarLen());
  trackTicks = static_cast<int32_t>(static_cast<uint32_t>(trackTicks) + static_cast<uint32_t>(lastDelta));
  int c = ReadCountedByte();
  bool runningApplied = c != EndOfFile && (c & 0x80) == 0;
  if (runningApplied && runningStatus == NoRunningStatus) return ParseError;
  if (!runningApplied) runningStatus = c;
  int count = runningStatus == EndOfFile ? 0 : DataBytes(runningStatus);
  if (count == 0) return runningApplied ? ParseError : ReadBlock(c);
  int data1 = runningApplied ? c : ReadCountedByte();
  int data2 = count == 2 ? ReadCountedByte() : 0;
  // A message cut off by the end of the file is not passed on with made-up bytes.
  if (data1 == EndOfFile || data2 == EndOfFile) return ParseError;
  ChannelMessage(static_cast<uint8_t>(runningStatus), static_cast<uint8_t>(data1),
                 static_cast<uint8_t>(data2));
  return 0;
}

// System-exclusive, escape and meta blocks are read and dropped.
int16_t CMidiFile::ReadBlock(int status) {
  if (status != 0xF0 && status != 0xF7 && status != 0xFF) return ParseError;
  int type = status == 0xFF ? ReadCountedByte() : EndOfFile;
  uint32_t length = ReadVarLen();
  // The length comes from the file: a block that runs past its end is a damaged file.
  if (length > BytesLeft()) return ParseError;
  msgCount = 0;
  bool isMeta = status == 0xFF;
  if (status != 0xF7) AddToMessage(status);
  if (isMeta && !AddToMessage(type)) return ParseError;
  for (uint32_t i = 0; i < length; ++i) {
    if (!AddToMessage(ReadCountedByte()) && isMeta) return ParseError;
  }
  return 0;
}

bool CMidiFile::AddToMessage(int byte) {
  if (msgCount >= msgCapacity) return false;
  msgBuffer[msgCount++] = static_cast<uint8_t>(byte);
  return true;
}

// Every message is stored as three bytes, a one-data-byte message with a zero second
// data byte, so that each entry of the image keeps its three-byte form.
void CMidiFile::ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  scratch_.ticks = static_cast<uint32_t>(trackTicks);
  const uint8_t bytes[3] = {status, data1, data2};
  scratch_.SetBytes(3, bytes);
  target->WriteEvent(scratch_);
}
