// What the desktop host answers about the machine: memory and the sound-card probe.
#include <gtest/gtest.h>

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlHost.h"

using namespace platform;

namespace {

// The expected values are (megabytes - 1) * 1024: 64 gives 63 * 1024 = 64512, while 65 would give
// 65536, one more than 16 bits hold, and so stays at 0xFFFF. With 0 megabytes the answer is 0, not
// a wrapped negative.
TEST(InstalledMemory, KilobytesAboveTheFirstMegabyteHeldAtTheSixteenBitLimit) {
  const struct {
    int megabytes;
    uint16_t kb;
  } cases[] = {{0, 0}, {1, 0}, {2, 1024}, {16, 15360}, {15, 14336}, {64, 64512}, {65, 0xFFFF}, {32768, 0xFFFF}};
  for (const auto& c : cases) EXPECT_EQ(KilobytesAboveFirstMegabyte(c.megabytes), c.kb) << c.megabytes;
}

TEST(SoundProbeForError, SdlReasonsNameTheCasesTheProbeTellsApart) {
  const struct {
    const char* error;
    SoundProbe probe;
  } cases[] = {
      {"Out of memory", SoundProbe::OutOfMemory},
      {"ALSA: Couldn't open audio device: Device or resource busy", SoundProbe::Allocated},
      {"Audio device is in use", SoundProbe::Allocated},
      {"Invalid audio device ID", SoundProbe::InvalidParam},
      {"Unsupported audio format", SoundProbe::InvalidParam},
      {"Audio target 'nope' not available", SoundProbe::NoDriver},
      {"No available audio device", SoundProbe::NoDriver},
      {"ALSA: Couldn't open audio device: No such file or directory", SoundProbe::NoDriver},
      {"Connection refused", SoundProbe::OtherError},
  };
  // The two ALSA rows begin with the same words, so only the reason after the colon can tell a
  // busy device from an absent one.
  for (const auto& c : cases) EXPECT_EQ(SoundProbeForError(c.error, SoundProbe::OtherError), c.probe) << c.error;
  EXPECT_EQ(SoundProbeForError("", SoundProbe::NoDriver), SoundProbe::NoDriver);
}

}  // namespace
