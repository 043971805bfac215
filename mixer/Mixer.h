// The mixing library: sample voices mixed into 44100 Hz stereo output.
//
// C-style names, as the program has always called them. Single thread: every call
// comes from the program's one thread. Results are small integers; nothing throws.
#pragma once

#include <cstdint>

// Opens the library for `voices` (a hint) at `rate` output frames per second.
void MixerOpen(int32_t voices, int32_t rate);
// Last status: 0 after a good open, above 256 when the open failed; after
// MixerEnableMMX, 2 when accelerated (SIMD) mixing is off, 1 when it is on.
int32_t MixerError();
void MixerEnableMMX();
// Opens and closes the sound output (the host's audio device or WAV sink).
void MixerOpenDS();
void MixerCloseDS();
// Tops the sound output up. The two values are the program's start-up settings.
void MixerFillDS(int32_t minFill, int32_t maxFill);
int32_t MixerActiveVoices();
// Starts a voice from a 52-byte sample start record; returns its handle.
uint16_t MixerPlaySample(const void* startRecord, int32_t flag);
void MixerStopSample(uint32_t handle, int32_t flag);
