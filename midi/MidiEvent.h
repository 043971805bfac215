// Timed MIDI messages: the three-byte MidiMessage, the CMidiEvent object handed to a
// memory file's event writer, and the persistent CMidiEventList.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/Object.h"

class CVGlobal;

// Status, data1, data2. A note-off whose data2 is NoteOffRing lets the voice ring out.
struct MidiMessage {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

constexpr uint8_t NoteOffRing = 0x80;
constexpr uint8_t StatusKind(uint8_t status) { return status & 0xF0; }


class CMidiEvent : public CObject {
  DECLARE_SERIAL(CMidiEvent)

 public:
  CMidiEvent() = default;

  // Events on the free store live in the song pool; deleting one gives nothing back.
  // A new-expression yields null when the pool cannot supply the object.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  void SetStatus(uint8_t status) { shortMsg[0] = status; }
  void SetData1(uint8_t data1) { shortMsg[1] = data1; }
  void SetData2(uint8_t data2) { shortMsg[2] = data2; }

  // count <= 3: the bytes go to shortMsg; longer messages take longData from the song
  // pool. msgLength becomes count; when the pool cannot supply longData, msgLength
  // becomes 0 and the event holds no message. Negative counts are taken as 0.
  void SetBytes(int16_t count, const uint8_t* bytes);
  // Copies the msgLength message bytes to out and sets outCount to msgLength.
  void GetBytes(uint8_t* out, int16_t& outCount) const;
  // The message bytes: shortMsg when msgLength <= 3, longData otherwise.
  const uint8_t* Bytes() const { return msgLength > 3 ? longData : shortMsg; }

  uint8_t shortMsg[3] = {0, 0, 0};
  uint8_t* longData = nullptr;
  uint32_t ticks = 0;
  int16_t msgLength = 0;
};

// The object array of events; registered so an archive naming it can be read.
class CMidiEventList : public CObArray {
  DECLARE_SERIAL(CMidiEventList)
};
