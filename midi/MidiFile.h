// The Standard MIDI File reader: header, track chunks, running status; keeps channel
// messages only, each stamped with its absolute time, and drops system-exclusive blocks
// and meta events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/Object.h"
#include "midi/MidiEvent.h"

namespace platform {
class ReadableFile;
}

class CMemMidiFile;

class CMidiFile : public CObject {
  DECLARE_SERIAL(CMidiFile)

 public:
  static constexpr int16_t ParseError = -3;
  static constexpr int16_t MsgBufferSize = 128;

  CMidiFile();
  ~CMidiFile() override;

  // Opens the file for binary reading through the platform; false when it cannot.
  bool Open(const std::string& fileName);
  // Reads from `file` (for files that are not on disk); false when it is null.
  bool Open(std::unique_ptr<platform::ReadableFile> file);
  void Close();

  // 0, or -3 when the file ends before the "MThd" tag has been read.
  int16_t ReadHeader();
  int16_t GetFormat() const { return format; }
  int16_t GetNtrks() const { return ntrks; }
  int16_t GetPpq() const { return ppq; }

  // 0 or -3: the chunk's 4-byte length field, then every track's channel messages.
  int16_t ReadTrackInto(CMemMidiFile& into);
  int16_t ReadTracks();
  int16_t ReadTrack();
  // Absolute time of the last event of the last track read, end of track included.
  int32_t GetTrackTicks() const { return trackTicks; }

  int16_t format = 0;
  int16_t ntrks = 0;
  int16_t ppq = 0;
  CMemMidiFile* target = nullptr;
  int32_t lastDelta = 0;
  int32_t trackTicks = 0;
  int32_t toBeRead = 0;
  uint8_t msgBuffer[MsgBufferSize] = {};
  int16_t msgCapacity = MsgBufferSize;
  int16_t msgCount = 0;

 private:
  // File access: the host file gives no seek, so the reader keeps a window of what it
  // read and seeks back inside it.
  int ReadByte();
  bool SeekBack(size_t count);
  size_t BytesLeft() const;

  int ReadCountedByte();
  int32_t Read32();
  int32_t Read16();
  uint32_t ReadVarLen();
  int ReadTag(const char* tag);

  int16_t ReadEvent(int& runningStatus);
  int16_t ReadBlock(int status);
  bool AddToMessage(int byte);
  void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2);

  std::unique_ptr<platform::ReadableFile> file_;
  std::vector<uint8_t> window_;
  size_t windowStart_ = 0;  // file offset of window_[0]
  size_t position_ = 0;     // file offset of the next byte
  uint64_t fileLength_ = 0;
  CMidiEvent scratch_;
};
