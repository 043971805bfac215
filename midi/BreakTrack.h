// The break track: plays while the break is held or latched, and says what the break
// silences. It plays exactly like a CTrack.
#pragma once

#include <cstdint>

#include "midi/Track.h"

class CBreakTrack : public CTrack {
  DECLARE_SERIAL(CBreakTrack)

 public:
  static constexpr int PadCount = 16;

  CBreakTrack() = default;

  // Only the stored value 1 counts as "yes".
  bool SilencesMainTrack() const { return silencesMain == 1; }
  bool SilencesPad(int pad) const { return silenceMask[pad] == 1; }

  void Serialize(CArchive& ar) override;

  uint32_t silencesMain = 0;
  uint8_t silenceMask[PadCount] = {};
  uint8_t breakSpare1 = 0;
  uint32_t breakSpare2 = 0;
};
