/*
 * Asks the platform about the sound device and the installed memory and puts the answers into
 * words. CheckSoundCard only returns its text and result, which lets AppMain add a question to
 * them, while CheckMemorySize shows its own warning and does not stop start-up.
 */
#include "app/StartupChecks.h"

#include "platform/Platform.h"

using platform::SoundProbe;

namespace {

const char* ProbeText(SoundProbe probe) {
  switch (probe) {
    case SoundProbe::Usable: return "Sound Card validated OK.\r\n";
    case SoundProbe::CapsFailed: return "Can't get Sound Card Capabilities.\r\n";
    case SoundProbe::Emulated: return "No DirectSound Driver Support for this Sound Card.\r\n";
    case SoundProbe::NoAggregation: return "DSERR_NOAGGREGATION:Can't get Sound Card Information.\r\n";
    case SoundProbe::OutOfMemory: return "DSERR_OUTOFMEMORY:Can't get Sound Card Information.\r\n";
    case SoundProbe::InvalidParam: return "DSERR_INVALIDPARAM:Can't get Sound Card Information.\r\n";
    case SoundProbe::Allocated: return "DSERR_ALLOCATED:Can't get Sound Card Information.\r\n";
    case SoundProbe::NoDriver: return "DSERR_NODRIVER:Can't find Sound Card Driver.\r\n";
    // This case shares the general line below the switch, which also covers a value outside the
    // list.
    case SoundProbe::OtherError: break;
  }
  return "Can't get Sound Card Information.\r\n";
}

}  // namespace

int CheckSoundCard(std::string& text) {
  SoundProbe probe = platform::host().ProbeSoundCard();
  text = ProbeText(probe);
  return probe == SoundProbe::Usable ? 1 : 0;
}

void CheckMemorySize(const std::string& caption) {
  // A 16 MB machine has 16384 - 1024 = 15360 KB above the first megabyte, so it passes this limit
  // without a warning.
  if (platform::host().InstalledMemoryKB() > 15000) return;
  platform::host().MessageBox("You have less than 16 Megabytes of RAM.\nYou may experience performance problems.",
                              caption, platform::Buttons::Ok);
}
