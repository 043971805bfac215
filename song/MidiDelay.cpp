/*
 * Stores and loads the effect settings as one record in a fixed field order, so the storing and
 * loading halves have to change together.
 */
#include "song/MidiDelay.h"

#include "archive/Archive.h"

IMPLEMENT_SERIAL(CMidiDelay, CObject, 9)

void CMidiDelay::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << effectDown << static_cast<uint32_t>(accentWindow) << meterDecay << spareWord << spareFloat;
    for (int16_t word : spareWords) ar << word;
    ar << static_cast<uint16_t>(spareFlag) << static_cast<uint16_t>(pitchEnabled) << pitch;
    return;
  }
  ar >> effectDown;
  accentWindow = static_cast<int32_t>(ar.ReadDword());
  ar >> meterDecay >> spareWord >> spareFloat;
  for (int16_t& word : spareWords) ar >> word;
  // The two flags are WORDs in the file, widened without sign extension.
  spareFlag = ar.ReadWord();
  pitchEnabled = ar.ReadWord();
  ar >> pitch;
  // Set only on loading: keeps the file's pitch apart from later changes to pitch.
  filePitch = pitch;
}
