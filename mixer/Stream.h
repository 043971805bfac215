// Streamed sound, beside the sample voices: a producer (the intro video) queues
// interleaved 16-bit stereo frames as it decodes them, and every fill or render mixes
// them in order, at full level, into the same bus as the voices. A stream that runs dry
// plays silence until more arrives. Nothing here converts rates: the producer delivers
// frames at MixerOutputRate().
//
// Handles carry a generation, as voice handles do. Opening the library or closing the
// sound output ends every stream, as it silences every voice.
#pragma once

#include <cstdint>

constexpr int32_t MixerMaxStreams = 4;
// Frames one stream holds queued, about six seconds at 44100 Hz.
constexpr uint32_t MixerStreamCapacity = 1u << 18;

// The output rate of the open library; 0 while it is closed.
int32_t MixerOutputRate();
// Starts an empty stream; returns its handle, or 0 when the library is closed or
// every stream is taken.
uint16_t MixerPlayStream();
// Appends up to `count` frames; returns how many it took: fewer when the stream is
// full, 0 for a handle of no stream.
uint32_t MixerQueueStream(uint16_t handle, const int16_t* frames, uint32_t count);
// Frames queued and not yet mixed; 0 for a handle of no stream.
uint32_t MixerStreamQueued(uint16_t handle);
// Ends the stream and drops what it still holds; a handle of no stream does nothing.
void MixerStopStream(uint16_t handle);

namespace mixer {

// The mixer's side, called from Mixer.cpp.
void ResetStreams(int32_t outputRate);  // ends every stream; 0 while closed
void EndStreams();
// Adds the next `frames` of every stream to the bus.
void MixStreams(float* left, float* right, uint32_t frames);

}  // namespace mixer
