/*
 * Stores and loads a track followed by the break's silencing fields, whose order must match in
 * both branches.
 */
#include "midi/BreakTrack.h"

#include "archive/Archive.h"

IMPLEMENT_SERIAL(CBreakTrack, CTrack, 9)

void CBreakTrack::Serialize(CArchive& ar) {
  CTrack::Serialize(ar);
  if (ar.IsStoring()) {
    // Both 32-bit fields are stored as their low byte only.
    ar << static_cast<uint8_t>(silencesMain) << static_cast<uint8_t>(breakSpare2) << breakSpare1;
    ar.Write(silenceMask, PadCount);
    return;
  }
  if (recordLoaded != 1) return;
  uint8_t mainByte = 0;
  uint8_t spareByte = 0;
  ar >> mainByte >> spareByte >> breakSpare1;
  silencesMain = mainByte;
  breakSpare2 = spareByte;
  ar.Read(silenceMask, PadCount);
}
