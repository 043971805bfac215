/*
 * Gives timed MIDI messages their storage: event objects and messages longer than three bytes come
 * from the song pool, while shorter messages sit inside the event itself.
 */
#include "midi/MidiEvent.h"

#include <cstdint>
#include <cstring>

#include "sound/VGlobal.h"

IMPLEMENT_SERIAL(CMidiEvent, CObject, 9)
IMPLEMENT_SERIAL(CMidiEventList, CObArray, 9)

void* CMidiEvent::operator new(size_t size) noexcept { return TakeSongStorage(size); }

void CMidiEvent::operator delete(void*) noexcept {
  // The pool takes nothing back one by one; it is emptied as a whole.
}

void CMidiEvent::SetBytes(int16_t count, const uint8_t* bytes) {
  if (count <= 0) {
    msgLength = 0;
    return;
  }
  uint8_t* destination = shortMsg;
  if (count > 3) {
    destination = static_cast<uint8_t*>(TakeSongStorage(static_cast<size_t>(count)));
    longData = destination;
    // longData is null here, so the length must drop to 0: Bytes then points at shortMsg and
    // GetBytes copies nothing.
    if (!destination) {
      msgLength = 0;
      return;
    }
  }
  std::memcpy(destination, bytes, static_cast<size_t>(count));
  msgLength = count;
}

void CMidiEvent::GetBytes(uint8_t* out, int16_t& outCount) const {
  if (msgLength > 0) std::memcpy(out, Bytes(), static_cast<size_t>(msgLength));
  outCount = msgLength;
}
