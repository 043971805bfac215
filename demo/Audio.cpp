/*
 * Synthesises drum hits, tonal notes and effects sample by sample, then scales them and writes
 * them as WAV data. A sound function sizes its buffer with Frames, steps through it in increments
 * of Dt, and multiplies oscillators or filtered noise by decay and envelope curves. Oscillator
 * phases, filters and noise generators are locals created anew per call, so no sound depends on
 * which others were made before it. Raw levels may pass 1.0; Normalise brings a wave to a chosen
 * peak, and has to run before WriteWav, which clips whatever is still out of range.
 */
#include "demo/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/WavHeader.h"

namespace demo {

namespace {

constexpr double Pi2 = 2.0 * std::numbers::pi;
constexpr double Dt = 1.0 / SampleRate;

// Rounds down to whole frames: 0.45 s is 9922.5 frames and gives 9922. Code that needs the true
// end of a sound therefore takes w.size() * Dt.
size_t Frames(double seconds) { return static_cast<size_t>(seconds * SampleRate); }

// The same noise every run, so the demo files are the same every build.
class Noise {
 public:
  // The + 1 turns seed 0 into state 1. The shifts and xors below can never leave a state of zero,
  // so it would give a constant -1.
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Maps the 32-bit state to the range from -1 up to, but not including, 1.
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Two-pole state-variable filter: low, band and high outputs.
class Filter {
 public:
  // Changes the coefficients only and leaves the running low and band values alone, so the corner
  // can be swept on each sample without a click from a reset.
  void Set(double hz, double q) {
    f_ = 2.0 * std::sin(std::numbers::pi * std::min(hz, SampleRate * 0.45) / SampleRate);
    damp_ = 1.0 / q;
  }
  void Step(double in) {
    // The order matters: low takes the band value of the previous sample, high takes the new low,
    // and band then takes the new high.
    low_ += f_ * band_;
    high_ = in - low_ - damp_ * band_;
    band_ += f_ * high_;
  }
  double Low() const { return low_; }
  double Band() const { return band_; }
  double High() const { return high_; }

 private:
  double f_ = 0.1, damp_ = 1.0, low_ = 0.0, band_ = 0.0, high_ = 0.0;
};

// The audio cookbook's biquads, stable up to the top of the band (unlike the
// state-variable filter above, which is kept to low corner frequencies).
class Biquad {
 public:
  enum Kind { LowPass, HighPass, BandPass };
  void Set(Kind kind, double hz, double q) {
    // Holding the corner below half the sample rate keeps w under pi, where sin(w), and with it
    // alpha, is still positive.
    const double w = Pi2 * std::min(hz, SampleRate * 0.49) / SampleRate;
    const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    double b0 = 0, b1 = 0, b2 = 0;
    switch (kind) {
      case LowPass: b0 = (1 - c) / 2; b1 = 1 - c; b2 = b0; break;
      case HighPass: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = b0; break;
      case BandPass: b0 = alpha; b1 = 0; b2 = -alpha; break;
    }
    const double a0 = 1 + alpha;
    // Dividing by a0 here spares Step a division per sample. The history in x1_ to y2_ is kept, so
    // a filter can be retuned in the middle of a sound.
    b0_ = b0 / a0; b1_ = b1 / a0; b2_ = b2 / a0; a1_ = -2 * c / a0; a2_ = (1 - alpha) / a0;
  }
  double Step(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_; x1_ = x; y2_ = y1_; y1_ = y;
    return y;
  }

 private:
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

double Decay(double t, double seconds) { return std::exp(-t / seconds); }

// Attack, then hold, then an exponential release over the last part of the sound.
double Envelope(double t, double attack, double length, double release) {
  // The attack is tested first and wins where the two ramps overlap. The release is a straight
  // line: with length 0.42 and release 0.12, t = 0.36 gives 0.5. Past the end the result stays at
  // 0.
  if (t < attack) return t / attack;
  if (t > length - release) return std::max(0.0, (length - t) / release);
  return 1.0;
}

// Noise between `highpass` and a top that stays clear of the 11 kHz the samples can hold,
// where the player's resampling would make it hiss.
Wave NoiseHit(uint32_t seed, double seconds, double decay, double highpass, double q = 0.7, double top = 8500.0) {
  Wave w(Frames(seconds));
  Noise noise(seed);
  Biquad high, low;
  high.Set(Biquad::HighPass, highpass, q);
  low.Set(Biquad::LowPass, top, 0.7);
  for (size_t i = 0; i < w.size(); ++i) w[i] = float(low.Step(high.Step(noise.Next())) * Decay(i * Dt, decay));
  return w;
}

// A soft clip that keeps the low end round.
double Warm(double x) { return std::tanh(x); }

}  // namespace

// Twelve keys double the frequency: key 57 gives 220 Hz, key 81 gives 880 Hz.
double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

Wave Kick(double tune) {
  Wave w(Frames(0.45));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    const double hz = tune * (45.0 + 110.0 * std::exp(-t / 0.035));
    // Summing the phase step by step keeps the wave continuous while the pitch falls, here from
    // 155 towards 45 Hz at tune 1. Computing sin(Pi2 * hz * t) with a changing hz would bend the
    // pitch wrongly.
    phase += Pi2 * hz * Dt;
    // The click fades to zero exactly at 3 ms, so its end makes no step. It is added outside Warm
    // and can lift the sum above 1.0.
    const double click = t < 0.003 ? std::sin(Pi2 * 1500.0 * t) * (1.0 - t / 0.003) * 0.25 : 0.0;
    w[i] = float(Warm(1.6 * std::sin(phase) * Decay(t, 0.16)) + click);
  }
  return w;
}

Wave Snare(double tune) {
  Wave noise = NoiseHit(11, 0.3, 0.09, 1800.0);
  double phase = 0.0;
  for (size_t i = 0; i < noise.size(); ++i) {
    const double t = i * Dt;
    phase += Pi2 * tune * (185.0 + 40.0 * std::exp(-t / 0.02)) * Dt;
    noise[i] = float(0.8 * noise[i] + 0.6 * std::sin(phase) * Decay(t, 0.05));
  }
  return noise;
}

Wave Clap() {
  Wave w(Frames(0.35));
  Noise noise(23);
  Biquad f;
  f.Set(Biquad::BandPass, 1200.0, 1.8);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    // Three quick slaps, then the room.
    const double slap = std::fmod(t, 0.011) < 0.004 && t < 0.033 ? 1.0 : 0.0;
    // The slaps open for 4 ms at 0, 11 and 22 ms. At 33 ms the tail starts from full level, since
    // its decay is timed from there. The filter runs on through the gaps, so its state stays
    // continuous.
    const double amp = t < 0.033 ? slap : Decay(t - 0.033, 0.08);
    w[i] = float(f.Step(noise.Next()) * amp * 2.5);
  }
  return w;
}

Wave ClosedHat() { return NoiseHit(31, 0.09, 0.022, 6000.0, 0.9, 9500.0); }
Wave OpenHat() { return NoiseHit(37, 0.45, 0.14, 5500.0, 0.9, 9500.0); }

Wave Shaker() {
  Wave w = NoiseHit(41, 0.14, 0.05, 3500.0, 1.2, 7500.0);
  for (size_t i = 0; i < w.size(); ++i) w[i] *= float(std::min(1.0, i * Dt / 0.012));
  return w;
}

Wave Conga(double hz) {
  Wave w(Frames(0.3));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    phase += Pi2 * hz * (1.0 + 0.3 * std::exp(-t / 0.01)) * Dt;
    // The overtone uses a multiple of the same phase, so it follows the pitch bend at 2.1 times
    // the frequency.
    w[i] = float(std::sin(phase) * Decay(t, 0.08) + 0.2 * std::sin(2.1 * phase) * Decay(t, 0.03));
  }
  return w;
}

Wave Rim() {
  Wave w = NoiseHit(43, 0.06, 0.008, 2500.0);
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] += float(0.8 * std::sin(Pi2 * 820.0 * i * Dt) * Decay(i * Dt, 0.012));
  }
  return w;
}

// Inharmonic partials: a metallic body.
Wave Ride() {
  Wave w = NoiseHit(47, 1.1, 0.35, 8000.0);
  const double partials[] = {412.0, 587.0, 871.0, 1133.0, 1467.0};
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    double metal = 0.0;
    for (double p : partials) metal += std::sin(Pi2 * p * 1.7 * t);
    w[i] = float(0.5 * w[i] + 0.12 * metal * Decay(t, 0.5));
  }
  return w;
}

Wave Crash() {
  Wave w = NoiseHit(53, 1.4, 0.5, 3500.0);
  for (size_t i = 0; i < w.size(); ++i) w[i] *= float(std::min(1.0, i * Dt / 0.005));
  return w;
}

Wave Bass(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  Wave w(Frames(0.9 * tone.decay));
  Filter f;
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    phase += Pi2 * hz * Dt;
    const double saw = std::fmod(phase / Pi2, 1.0) * 2.0 - 1.0;
    // At brightness 1 the corner starts at 7.5 times the note and closes towards 1.5 times: for
    // key 33 (55 Hz), from 412.5 down towards 82.5 Hz.
    f.Set(hz * (1.5 + 6.0 * tone.brightness * std::exp(-t / 0.08)), 1.4);
    f.Step(saw);
    const double body = 0.9 * std::sin(phase) + 0.6 * f.Low();
    // The envelope gets the length from the frame count, so the release reaches zero at the end of
    // the buffer whatever the decay factor.
    w[i] = float(Warm(1.4 * body) * Envelope(t, 0.004, w.size() * Dt, 0.08) * Decay(t, 0.7 * tone.decay));
  }
  return w;
}

Wave Stab(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  Wave w(Frames(1.1 * tone.decay));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    // Depth of the phase modulation: at brightness 1 it falls from 2.6 towards 0.4, giving a
    // bright strike and a mellow tail. The modulator runs at the note's own frequency, so the
    // overtones stay harmonic.
    const double index = (0.4 + 2.2 * tone.brightness * std::exp(-t / 0.12));
    const double mod = index * std::sin(Pi2 * hz * t);
    const double tine = 0.15 * std::sin(Pi2 * hz * 7.0 * t) * Decay(t, 0.03);
    w[i] = float((std::sin(Pi2 * hz * t + mod) + tine) * Decay(t, 0.45 * tone.decay) *
                 Envelope(t, 0.002, w.size() * Dt, 0.05));
  }
  return w;
}

Wave PadTone(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  const double length = 2.4 * tone.decay;
  Wave w(Frames(length));
  // Three voices sit around the note and the fourth about an octave up: a detune of 0.006 gives
  // ratios 0.994, 1, 1.006 and 2.006.
  const double detunes[] = {1.0 - tone.detune, 1.0, 1.0 + tone.detune, 2.0 * (1.0 + tone.detune / 2)};
  // Phases are counted in cycles, not radians. Starting a quarter apart keeps the saws from all
  // jumping on the same sample.
  double phases[4] = {0.0, 0.25, 0.5, 0.75};
  Filter f;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    double sum = 0.0;
    for (int v = 0; v < 4; ++v) {
      phases[v] = std::fmod(phases[v] + hz * detunes[v] * Dt, 1.0);
      sum += (phases[v] * 2.0 - 1.0) * (v == 3 ? 0.4 : 1.0);
    }
    f.Set(hz * (2.0 + 3.0 * tone.brightness * (0.5 + 0.5 * std::sin(Pi2 * 0.4 * t))), 1.0);
    f.Step(sum);
    // Attack and release are fixed in seconds, so the length must exceed 0.95 s, a decay factor of
    // about 0.4, for the tone to reach full level and hold it.
    w[i] = float(f.Low() * Envelope(t, 0.35, length, 0.6));
  }
  return w;
}

Wave Lead(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  Wave w(Frames(0.7 * tone.decay));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    const double vibrato = 1.0 + 0.006 * std::sin(Pi2 * 5.5 * t) * std::min(1.0, t / 0.25);
    phase += Pi2 * hz * vibrato * Dt;
    double sum = 0.0;
    const int harmonics = 3 + int(6 * tone.brightness);
    // Only odd harmonics are added, each at 1/h and fading h times as fast as the fundamental.
    // Brightness 1 allows up to 9 (1, 3, 5, 7, 9); 0.5 allows up to 6, so 1, 3 and 5.
    for (int h = 1; h <= harmonics; h += 2) sum += std::sin(h * phase) / h * std::exp(-t * h / 1.2);
    w[i] = float(sum * Envelope(t, 0.005, w.size() * Dt, 0.1) * Decay(t, 0.5 * tone.decay));
  }
  return w;
}

Wave Bell(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  Wave w(Frames(1.7 * tone.decay));
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    // The modulator's ratio of 3.5 is not a whole number, so the sidebands fall between the
    // harmonics and sound bell-like.
    const double mod = (1.0 + 2.0 * tone.brightness) * std::exp(-t / 0.4) * std::sin(Pi2 * hz * 3.5 * t);
    w[i] = float((std::sin(Pi2 * hz * t + mod) + 0.3 * std::sin(Pi2 * hz * 2.0 * t)) * Decay(t, 0.55 * tone.decay) *
                 Envelope(t, 0.001, w.size() * Dt, 0.05));
  }
  return w;
}

Wave Organ(int key, const Timbre& tone) {
  const double hz = KeyHz(key);
  const double length = 0.9 * tone.decay;
  Wave w(Frames(length));
  // Pairs of frequency ratio and level. Brightness touches only the eighth harmonic.
  const double bars[][2] = {{1.0, 1.0}, {2.0, 0.7}, {3.0, 0.5}, {4.0, 0.35}, {6.0, 0.2}, {8.0, 0.15 * tone.brightness}};
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    double sum = 0.0;
    for (const auto& b : bars) sum += b[1] * std::sin(Pi2 * hz * b[0] * t);
    const double click = t < 0.01 ? 0.2 * std::sin(Pi2 * hz * 12.0 * t) : 0.0;
    w[i] = float((sum * 0.45 + click) * Envelope(t, 0.006, length, 0.12));
  }
  return w;
}

Wave Riser(double seconds) {
  Wave w(Frames(seconds));
  Noise noise(61);
  Biquad f;
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    const double x = t / seconds;
    // Retuning every 64 frames, about 3 ms, saves most of the sine and cosine work, and frame 0 is
    // included so the filter is set before its first step. Squaring x makes the sweep start
    // slowly: 300 Hz, 1800 Hz halfway, close to 6300 Hz at the end.
    if (i % 64 == 0) f.Set(Biquad::BandPass, 300.0 + 6000.0 * x * x, 4.0);
    const double band = f.Step(noise.Next());
    phase += Pi2 * (200.0 + 900.0 * x * x) * Dt;
    w[i] = float((band * 2.0 + 0.25 * std::sin(phase)) * x * Envelope(t, 0.01, seconds, 0.03));
  }
  return w;
}

Wave Impact() {
  Wave w = NoiseHit(67, 1.3, 0.3, 200.0);
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    phase += Pi2 * (38.0 + 80.0 * std::exp(-t / 0.08)) * Dt;
    w[i] = float(0.35 * w[i] + Warm(1.8 * std::sin(phase)) * Decay(t, 0.45));
  }
  return w;
}

// A pulse train through two vowel resonances, with a breath for the "h".
Wave Vox(int key) {
  const double hz = KeyHz(key);
  const double length = 0.42;
  Wave w(Frames(length));
  Noise noise(71);
  Filter f1, f2;
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    // This phase counts cycles, so the pulse below is high for the first 8% of each one.
    phase += hz * (1.0 + 0.04 * std::exp(-t / 0.05)) * Dt;
    const double pulse = std::fmod(phase, 1.0) < 0.08 ? 1.0 : 0.0;
    const double breath = t < 0.05 ? noise.Next() * (1.0 - t / 0.05) * 0.6 : 0.0;
    const double vowel = std::min(1.0, t / 0.2);  // "e" towards "i"
    f1.Set(530.0 - 200.0 * vowel, 6.0);
    f2.Set(1850.0 + 450.0 * vowel, 8.0);
    // The voice fades in over 40 ms while the breath fades out over 50 ms, so the breath is heard
    // first. Both resonances take this same input side by side.
    const double in = pulse * std::min(1.0, t / 0.04) + breath;
    f1.Step(in);
    f2.Step(in);
    w[i] = float((f1.Band() + 0.6 * f2.Band()) * Envelope(t, 0.01, length, 0.12));
  }
  return w;
}

Wave Zap() {
  Wave w(Frames(0.3));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i * Dt;
    phase += Pi2 * (100.0 + 2400.0 * std::exp(-t / 0.05)) * Dt;
    w[i] = float(std::sin(phase) * Decay(t, 0.1));
  }
  return w;
}

void Normalise(Wave& wave, double peak) {
  float most = 0.0f;
  for (float v : wave) most = std::max(most, std::fabs(v));
  // An empty or silent wave is left as it is; its peak of zero would otherwise be divided by
  // below.
  if (most <= 0.0f) return;
  const float gain = float(peak) / most;
  for (float& v : wave) v *= gain;
}

bool WriteWav(const std::string& path, const Wave& wave) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  auto put16 = [f](uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
  };
  // The data size is in bytes, two for each mono frame.
  const std::vector<uint8_t> header = platform::WavHeader({platform::WavFormat::Pcm, 1, SampleRate, 16}, wave.size() * 2);
  std::fwrite(header.data(), 1, header.size(), f);
  // Clamping comes before the conversion, so an overshoot flattens at full scale instead of
  // wrapping to the opposite sign. 1.0 becomes 32767 and -1.0 becomes -32767; put16 writes the low
  // byte first, as WAV requires, whatever the machine's byte order.
  for (float v : wave) put16(static_cast<uint16_t>(int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
  return std::fclose(f) == 0;
}

}  // namespace demo
