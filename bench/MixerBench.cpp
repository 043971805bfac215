// The mixer against libsamplerate's converters plus a pan-sum loop: N mono 16-bit
// voices at their own pitches mixed into 10 s of 44100 Hz stereo. Both read the same
// 4 MB of sample data, as large as the song pool.
//   voice_frame: time per voice and output frame.
//   BM_MixerAgainstSincFastest: the sinc mixer (target: at most 2 ns per voice-frame
//     at 64 voices) and SRC_SINC_FASTEST on the same job in the same run (target: the
//     mixer at least 40x faster).
//   BM_ResamplerQuality: SINAD and image rejection of the mixer's output, sinc and
//     linear, beside SRC_SINC_FASTEST on the same signal (targets in the counters).
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"
// The measures live with the mixer tests; header only.
#include "tests/mixer/SignalMeasure.h"

namespace {

constexpr uint32_t OutputRate = 44100;
constexpr uint32_t OutputFrames = 10 * OutputRate;
constexpr uint32_t BaseRate = 22050;
constexpr uint32_t PoolSamples = 2 * 1024 * 1024;
constexpr uint32_t FillFrames = 512;

const std::vector<int16_t>& Pool() {
  static const std::vector<int16_t> pool = [] {
    std::vector<int16_t> samples(PoolSamples);
    for (uint32_t i = 0; i < PoolSamples; ++i) {
      const double t = double(i) / BaseRate;
      samples[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * t) + 6000 * std::sin(2 * M_PI * 1375 * t));
    }
    return samples;
  }();
  return pool;
}

// Voice v's pitch: `octaves` spread over 13 half steps from the base rate upwards.
uint32_t VoiceRate(int v, int octaves) {
  return static_cast<uint32_t>(BaseRate * std::pow(2.0, octaves * double(v % 13) / 12.0));
}
uint32_t VoiceOffset(int v) { return uint32_t(v) * 20011u % (PoolSamples - 2 * OutputFrames - 2); }
int16_t VoicePan(int v) { return static_cast<int16_t>((v % 5 - 2) * 2048); }
int16_t VoiceVolume(int v) { return static_cast<int16_t>(-(v % 3) * 1024); }

void Report(benchmark::State& state, int voices) {
  const double voiceFrames = double(voices) * OutputFrames;
  state.counters["voice_frame"] =
      benchmark::Counter(voiceFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void StartMixerVoices(int voices, int octaves) {
  for (int v = 0; v < voices; ++v) {
    mixer::StartFields fields;
    fields.dataOffset = 2 * VoiceOffset(v);
    fields.length = 2 * OutputFrames + 2;
    fields.volume = VoiceVolume(v);
    fields.pan = VoicePan(v);
    uint8_t record[mixer::StartRecordSize] = {};
    mixer::WriteStartRecord(fields, record);
    MixerPlaySampleAtRate(record, 1, VoiceRate(v, octaves));
  }
}

// The whole job once: `voices` voices over OutputFrames.
void MixJob(int voices, int octaves, std::vector<int16_t>& out) {
  StartMixerVoices(voices, octaves);
  for (uint32_t done = 0; done < OutputFrames; done += FillFrames) {
    MixerRender(out.data(), FillFrames);
    benchmark::DoNotOptimize(out.data());
  }
  MixerCloseDS();
}

void OpenMixerOnPool(bool accelerated, int32_t resampler) {
  const std::vector<int16_t>& pool = Pool();
  MixerSetResampler(resampler);
  MixerOpen(20, OutputRate);
  if (accelerated) MixerEnableMMX();
  MixerSetSampleBase(pool.data(), pool.size() * sizeof(int16_t));
}

void CloseMixerOnPool() {
  MixerSetSampleBase(nullptr, 0);
  MixerSetResampler(MixerResamplerSinc);
}

void MixerRun(benchmark::State& state, bool accelerated, int octaves, int32_t resampler = MixerResamplerSinc) {
  const int voices = static_cast<int>(state.range(0));
  std::vector<int16_t> out(2 * FillFrames);
  OpenMixerOnPool(accelerated, resampler);
  for (auto _ : state) MixJob(voices, octaves, out);
  Report(state, voices);
  const char* kernel = accelerated && MixerError() == MixerAccelerated ? "simd" : "portable";
  state.SetLabel(std::string(kernel) + (resampler == MixerResamplerSinc ? " sinc" : " linear"));
  CloseMixerOnPool();
}

void BM_Mixer(benchmark::State& state) { MixerRun(state, true, 1); }
void BM_MixerPortable(benchmark::State& state) { MixerRun(state, false, 1); }
// Pitches from an octave to two octaves up: more than one voice sample per frame.
void BM_MixerHighPitch(benchmark::State& state) { MixerRun(state, true, 2); }
void BM_MixerLinear(benchmark::State& state) { MixerRun(state, true, 1, MixerResamplerLinear); }

// The peer: one converter per voice, the converted block summed with the
// voice's left and right gains, the sum clamped to 16 bits.
struct PeerVoice {
  SRC_STATE* converter = nullptr;
  double ratio = 1;
  uint32_t next = 0;
  float gainL = 1, gainR = 1;
};

void PeerConvert(PeerVoice& voice, std::vector<float>& in, std::vector<float>& converted) {
  uint32_t made = 0;
  while (made < FillFrames) {
    const long want = long(std::ceil((FillFrames - made) / voice.ratio)) + 2;
    in.resize(size_t(want));
    src_short_to_float_array(Pool().data() + voice.next, in.data(), int(want));
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = want;
    data.data_out = converted.data() + made;
    data.output_frames = FillFrames - made;
    data.src_ratio = voice.ratio;
    src_process(voice.converter, &data);
    voice.next += uint32_t(data.input_frames_used);
    made += uint32_t(data.output_frames_gen);
  }
}

void PeerMixBlock(std::vector<PeerVoice>& voices, std::vector<float>& in, std::vector<float>& converted,
                  std::vector<float>& left, std::vector<float>& right, std::vector<int16_t>& out) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  for (PeerVoice& voice : voices) {
    PeerConvert(voice, in, converted);
    for (uint32_t k = 0; k < FillFrames; ++k) {
      left[k] += converted[k] * voice.gainL;
      right[k] += converted[k] * voice.gainR;
    }
  }
  for (uint32_t k = 0; k < FillFrames; ++k) {
    out[2 * k] = static_cast<int16_t>(std::lrint(std::clamp(left[k] * 32768.0f, -32768.0f, 32767.0f)));
    out[2 * k + 1] = static_cast<int16_t>(std::lrint(std::clamp(right[k] * 32768.0f, -32768.0f, 32767.0f)));
  }
}

std::vector<PeerVoice> StartPeerVoices(int voices, int converter) {
  std::vector<PeerVoice> peers(static_cast<size_t>(voices));
  for (int v = 0; v < voices; ++v) {
    int error = 0;
    PeerVoice& peer = peers[size_t(v)];
    peer.converter = src_new(converter, 1, &error);
    peer.ratio = double(OutputRate) / VoiceRate(v, 1);
    peer.next = VoiceOffset(v);
    const mixer::StereoGain gain = mixer::VoiceGain(VoiceVolume(v), VoicePan(v));
    peer.gainL = gain.left;
    peer.gainR = gain.right;
  }
  return peers;
}

void PeerJob(int voices, int converter) {
  std::vector<float> in, converted(FillFrames), left(FillFrames), right(FillFrames);
  std::vector<int16_t> out(2 * FillFrames);
  std::vector<PeerVoice> peers = StartPeerVoices(voices, converter);
  for (uint32_t done = 0; done < OutputFrames; done += FillFrames) {
    PeerMixBlock(peers, in, converted, left, right, out);
    benchmark::DoNotOptimize(out.data());
  }
  for (PeerVoice& peer : peers) src_delete(peer.converter);
}

void BM_LibsamplerateLinear(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Pool();
  for (auto _ : state) PeerJob(voices, SRC_LINEAR);
  Report(state, voices);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both on the same job, one after the other in each iteration; the mixer's share,
// some 50 times shorter, is run a few times over so that it is timed as steadily.
void BM_MixerAgainstSincFastest(benchmark::State& state) {
  constexpr int MixerRepeats = 4;
  const int voices = static_cast<int>(state.range(0));
  std::vector<int16_t> out(2 * FillFrames);
  double mixer = 0, peer = 0;
  OpenMixerOnPool(true, MixerResamplerSinc);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < MixerRepeats; ++r) MixJob(voices, 1, out);
    const auto mixed = std::chrono::steady_clock::now();
    PeerJob(voices, SRC_SINC_FASTEST);
    mixer += Seconds(mixed - start) / MixerRepeats;
    peer += Seconds(std::chrono::steady_clock::now() - mixed);
  }
  CloseMixerOnPool();
  const double voiceFrames = double(voices) * OutputFrames * double(state.iterations());
  state.counters["mixer_ns"] = mixer / voiceFrames * 1e9;
  state.counters["target_ns"] = 2;
  state.counters["sinc_fastest_ns"] = peer / voiceFrames * 1e9;
  state.counters["speedup"] = peer / mixer;
  state.counters["target_speedup"] = 40;
}

// Quality: a signal sampled at 22050 Hz, played at `rate` into 44100 Hz.
struct QualityCase {
  const char* name;
  bool noise;  // white noise: image rejection; else a sine: SINAD
  double frequency, semitones, target;
};
constexpr QualityCase QualityCases[] = {
    {"sinad_5k_root_key", false, 5000, 0, 80},
    {"sinad_5k_up_a_fifth", false, 5000, 7, 70},
    {"image_rejection_white_noise", true, 0, 0, 80},
};
constexpr size_t QualitySettle = 1024, QualityFrames = 32768;

std::vector<int16_t> QualitySource(const QualityCase& c) {
  if (!c.noise) return signal_measure::Sine(c.frequency, BaseRate, 60000, 16000);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-12000, 12000);
  std::vector<int16_t> noise(60000);
  for (int16_t& v : noise) v = static_cast<int16_t>(value(random));
  return noise;
}

double Measure(const QualityCase& c, const std::vector<double>& x, double heardFrequency) {
  return c.noise ? signal_measure::PowerBelowOverAbove(x, BaseRate / 2.0, OutputRate)
                 : signal_measure::Sinad(x, heardFrequency, OutputRate);
}

double MixerQuality(const QualityCase& c, const std::vector<int16_t>& source, uint32_t rate, int32_t resampler) {
  MixerSetResampler(resampler);
  MixerOpen(20, OutputRate);
  MixerEnableMMX();
  MixerSetSampleBase(source.data(), source.size() * sizeof(int16_t));
  mixer::StartFields fields;
  fields.length = static_cast<uint32_t>(source.size());
  uint8_t record[mixer::StartRecordSize] = {};
  mixer::WriteStartRecord(fields, record);
  MixerPlaySampleAtRate(record, 1, rate);
  std::vector<int16_t> out(2 * (QualitySettle + QualityFrames));
  MixerRender(out.data(), static_cast<uint32_t>(out.size() / 2));
  MixerCloseDS();
  MixerSetSampleBase(nullptr, 0);
  MixerSetResampler(MixerResamplerSinc);
  // The mixer advances in 16.16 steps: the step's rounding sets the pitch heard.
  const double step = std::floor(rate * 65536.0 / OutputRate) / 65536.0;
  return Measure(c, signal_measure::Channel(out, 0, QualitySettle), c.frequency * step * OutputRate / BaseRate);
}

double SincFastestQuality(const QualityCase& c, const std::vector<int16_t>& source, uint32_t rate) {
  std::vector<float> in(source.size()), converted(2 * source.size() * 4);
  src_short_to_float_array(source.data(), in.data(), int(in.size()));
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = long(in.size());
  data.data_out = converted.data();
  data.output_frames = long(converted.size());
  data.src_ratio = double(OutputRate) / rate;
  data.end_of_input = 1;
  src_simple(&data, SRC_SINC_FASTEST, 1);
  std::vector<double> x;
  for (size_t i = QualitySettle; i < QualitySettle + QualityFrames; ++i) {
    x.push_back(double(std::lrint(std::clamp(converted[i] * 32768.0f, -32768.0f, 32767.0f))));
  }
  return Measure(c, x, c.frequency * rate / BaseRate);
}

void BM_ResamplerQuality(benchmark::State& state) {
  const QualityCase& c = QualityCases[state.range(0)];
  const std::vector<int16_t> source = QualitySource(c);
  const uint32_t rate = static_cast<uint32_t>(std::lround(BaseRate * std::pow(2.0, c.semitones / 12)));
  for (auto _ : state) {
    state.counters["sinc_dB"] = MixerQuality(c, source, rate, MixerResamplerSinc);
    state.counters["target_dB"] = c.target;
    state.counters["linear_dB"] = MixerQuality(c, source, rate, MixerResamplerLinear);
    state.counters["sinc_fastest_dB"] = SincFastestQuality(c, source, rate);
  }
  state.SetLabel(c.name);
}

}  // namespace

BENCHMARK(BM_Mixer)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerPortable)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerHighPitch)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerLinear)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateLinear)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerAgainstSincFastest)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerQuality)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
