// Clearing the mix, loading the demo mix, and what stays of a recording when a
// performance is abandoned. Recording and replay are the engine's.
#include "platform/Platform.h"
#include "song/Song.h"

namespace {
constexpr const char* MixCaption = "Dubrel";
}

void CSong::DropMix() {
  if (mixTrack != nullptr && mixIsDemo == 0) delete mixTrack;
  mixTrack = nullptr;
  mixIsDemo = 0;
}

void CSong::AbandonPerformance(platform::Framebuffer& window) {
  // Without a record track (it found no memory) there is nothing new: the mix stays.
  if (recordTrack == nullptr) mixFlags &= static_cast<uint16_t>(~MixRecord);
  EndPerformance(window);
}

void CSong::ClearMixAsk() {
  if (mixTrack != nullptr) {
    if (platform::host().MessageBox("Erase your current mix?", "", platform::Buttons::YesNo) !=
        platform::IDYES) {
      return;
    }
    DropMix();
    mixFileName.clear();
  }
  platform::host().MessageBox("Your mix track has been cleared.", "", platform::Buttons::Ok);
}

void CSong::ClearMixSilently() {
  DropMix();
  mixFileName.clear();
  mixFlags &= static_cast<uint16_t>(~MixPlayback);
}

bool CSong::LoadDemoMix(platform::Framebuffer&) {
  // A stored loop length of 0 marks a song without a demo mix, whatever events it holds.
  if (demoMix.loopLength == 0) {
    platform::host().MessageBox("This song has no Demo mix!", MixCaption, platform::Buttons::Ok);
    return false;
  }
  platform::host().MessageBox("Demo mix loaded.", MixCaption, platform::Buttons::Ok);
  DropMix();
  mixTrack = &demoMix;
  mixIsDemo = 1;
  return true;
}
