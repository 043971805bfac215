// The mixing library: sample voices mixed into 44100 Hz stereo output.
//
// C-style names, as the program has always called them. Single thread: every call
// comes from the program's one thread. Results are small integers; nothing throws.
//
// A voice plays 16-bit signed mono PCM at its own rate, resampled by a band-limited
// windowed sinc (or, chosen, by the classic linear interpolation), at a volume and pan given in logarithmic units (0 full, each 2048 lower halves the
// gain, -32768 silence). A stopped voice fades out over MixerStopRampFrames frames so
// that a stop never clicks. The mix bus saturates at the 16-bit limits.
//
// Voices: MixerMaxVoices at once. A start while every voice sounds is refused: it
// returns handle 0 and the sounding voices go on untouched. Handles are 64-bit and
// never repeat while the program runs, so a handle kept after its voice ended never
// stops a later voice.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t MixerMaxVoices = 128;
constexpr uint32_t MixerStopRampFrames = 128;
// The fastest a voice can sound: 64 times the highest output rate.
constexpr uint32_t MixerHighestRate = 64 * 192000;

using MixerVoiceHandle = uint64_t;

// MixerError values.
constexpr int32_t MixerOk = 0;
constexpr int32_t MixerAccelerated = 1;     // after MixerEnableMMX: SIMD mixing on
constexpr int32_t MixerNotAccelerated = 2;  // after MixerEnableMMX: portable mixing
constexpr int32_t MixerBadRate = 257;       // MixerOpen was given an unusable rate

// How voices are resampled. Sinc: band-limited, the cutoff lowered with a voice that
// plays faster than the output rate, so pitching up does not alias. Linear: the
// classic sound, brighter and with its images.
constexpr int32_t MixerResamplerSinc = 0;
constexpr int32_t MixerResamplerLinear = 1;

// Chooses the resampler of the voices started from now on; sinc until chosen. Kept
// across MixerOpen. Other values are ignored.
void MixerSetResampler(int32_t resampler);
// The resampler of a name as command lines give it, "sinc" or "linear"; -1 for another.
int32_t MixerResamplerNamed(const char* name);

// Opens the library for `voices` (a hint, not a limit) at `rate` output frames per
// second, 8000 to 192000. Stops every voice. A bad rate leaves the library closed.
void MixerOpen(int32_t voices, int32_t rate);
// Last status: 0 after a good open, above 256 when the open failed; after
// MixerEnableMMX, 2 when accelerated (SIMD) mixing is off, 1 when it is on.
int32_t MixerError();
// Turns on SIMD mixing when this build and processor have it.
void MixerEnableMMX();
// Opens and closes the sound output (the host's audio device or WAV sink). Closing
// silences every voice at once.
void MixerOpenDS();
void MixerCloseDS();
// Tops the sound output up to what it wants now. When it wants nothing while voices
// sound, waits briefly through the host instead, so a drain loop always ends. With no
// output open it does nothing and no voice advances. The two values are the
// program's start-up settings; the output's own demand decides the amount here.
void MixerFillDS(int32_t minFill, int32_t maxFill);
// Voices still sounding, fading ones included.
int32_t MixerActiveVoices();
// 1 while a sound output is open, else 0.
int32_t MixerOutputOpen();
// Milliseconds of output the longest sounding voice still needs; 0 with none.
uint32_t MixerLongestVoiceMs();

// Where the 32-bit sound-data addresses of start records point: each is an offset
// from `base`, and the voice must lie inside [base, base + size). Until this is
// called no voice can start.
void MixerSetSampleBase(const void* base, size_t size);
// Starts a voice from a 52-byte sample start record (mixer/StartRecord.h); returns
// its handle, or 0 when the record's data lies outside the sample base, is shorter
// than two samples or starts at an odd offset, when the rate is below one sample per
// 65536 output frames (such a voice would never end), or when every voice sounds.
// The record's pitch (32768 = unshifted) counts against the output rate here; `flag`
// is not used.
MixerVoiceHandle MixerPlaySample(const void* startRecord, int32_t flag);
// The same, sounding at `rate` frames per second whatever the record's pitch says.
// Rates above 64 times the output rate are held there.
MixerVoiceHandle MixerPlaySampleAtRate(const void* startRecord, int32_t flag, uint32_t rate);
// Starts the stop ramp of the voice; a handle of a voice that already ended, or 0,
// does nothing. `flag` is not used.
void MixerStopSample(MixerVoiceHandle handle, int32_t flag);

// Mixes the next `count` frames into `frames` (interleaved left, right) and advances
// the voices, as a fill would, without the sound output. For offline rendering.
void MixerRender(int16_t* frames, uint32_t count);
