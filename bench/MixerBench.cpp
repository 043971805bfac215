// The mixer against libsamplerate's linear converter plus a pan-sum loop: N mono
// 16-bit voices at their own pitches mixed into 10 s of 44100 Hz stereo. Both read
// the same 4 MB of sample data, as large as the song pool.
//   voice_frame: time per voice and output frame.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"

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

void MixerRun(benchmark::State& state, bool accelerated, int octaves) {
  const int voices = static_cast<int>(state.range(0));
  const std::vector<int16_t>& pool = Pool();
  std::vector<int16_t> out(2 * FillFrames);
  MixerOpen(20, OutputRate);
  if (accelerated) MixerEnableMMX();
  MixerSetSampleBase(pool.data(), pool.size() * sizeof(int16_t));
  for (auto _ : state) {
    StartMixerVoices(voices, octaves);
    for (uint32_t done = 0; done < OutputFrames; done += FillFrames) {
      MixerRender(out.data(), FillFrames);
      benchmark::DoNotOptimize(out.data());
    }
    MixerCloseDS();
  }
  Report(state, voices);
  state.SetLabel(accelerated && MixerError() == MixerAccelerated ? "simd" : "portable");
  MixerSetSampleBase(nullptr, 0);
}

void BM_Mixer(benchmark::State& state) { MixerRun(state, true, 1); }
void BM_MixerPortable(benchmark::State& state) { MixerRun(state, false, 1); }
// Pitches from an octave to two octaves up: more than one voice sample per frame.
void BM_MixerHighPitch(benchmark::State& state) { MixerRun(state, true, 2); }

// The peer: one linear converter per voice, the converted block summed with the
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

std::vector<PeerVoice> StartPeerVoices(int voices) {
  std::vector<PeerVoice> peers(static_cast<size_t>(voices));
  for (int v = 0; v < voices; ++v) {
    int error = 0;
    PeerVoice& peer = peers[size_t(v)];
    peer.converter = src_new(SRC_LINEAR, 1, &error);
    peer.ratio = double(OutputRate) / VoiceRate(v, 1);
    peer.next = VoiceOffset(v);
    const mixer::StereoGain gain = mixer::VoiceGain(VoiceVolume(v), VoicePan(v));
    peer.gainL = gain.left;
    peer.gainR = gain.right;
  }
  return peers;
}

void BM_LibsamplerateLinear(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Pool();
  std::vector<float> in, converted(FillFrames), left(FillFrames), right(FillFrames);
  std::vector<int16_t> out(2 * FillFrames);
  for (auto _ : state) {
    std::vector<PeerVoice> peers = StartPeerVoices(voices);
    for (uint32_t done = 0; done < OutputFrames; done += FillFrames) {
      PeerMixBlock(peers, in, converted, left, right, out);
      benchmark::DoNotOptimize(out.data());
    }
    for (PeerVoice& peer : peers) src_delete(peer.converter);
  }
  Report(state, voices);
}

}  // namespace

BENCHMARK(BM_Mixer)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerPortable)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerHighPitch)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateLinear)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
