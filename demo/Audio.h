// The demo's instruments: short sounds made by additive, FM and noise synthesis, each a
// single note or hit at 22050 Hz, written as 16-bit mono WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

constexpr int SampleRate = 22050;

using Wave = std::vector<float>;

// Frequency of a MIDI key (69 = 440 Hz).
double KeyHz(int key);

// Tone colour of a song's instruments; each song draws its own from these.
struct Timbre {
  double brightness = 1.0;  // filter openness and FM depth
  double detune = 0.006;    // of the pad's voices
  double decay = 1.0;       // length factor of the tonal sounds
};

Wave Kick(double tune);
Wave Snare(double tune);
Wave Clap();
Wave ClosedHat();
Wave OpenHat();
Wave Shaker();
Wave Conga(double hz);
Wave Rim();
Wave Ride();
Wave Crash();

Wave Bass(int key, const Timbre& t);
Wave Stab(int key, const Timbre& t);    // electric-piano-like FM stab
Wave PadTone(int key, const Timbre& t);  // slow detuned saws
Wave Lead(int key, const Timbre& t);     // odd-harmonic pluck with vibrato
Wave Bell(int key, const Timbre& t);
Wave Organ(int key, const Timbre& t);

Wave Riser(double seconds);
Wave Impact();
Wave Vox(int key);  // a sung "hey"
Wave Zap();

// Scales the peak to `peak` (full scale 1.0).
void Normalise(Wave& wave, double peak);
// 16-bit mono PCM at SampleRate; false when the file cannot be written.
bool WriteWav(const std::string& path, const Wave& wave);

}  // namespace demo
