// Ten minutes of the desktop sound output under a full performance: SDL's pulseaudio
// driver on a private sound server's null sink (its monitor recorded, so the sink runs
// on the server's clock), 48 voices sounding at once and started again as they end, as
// every pad running would keep them, and the output topped up on every idle turn of a
// loop that sleeps a millisecond, as the program's does. Reported: stretches of silence
// in the recording, where the device ran out of sound (target: 0); top-ups that found
// the queue empty after the first (the device may still have been playing its last
// period then: a near miss, not always a gap); and the queue's target beside the 5 ms
// beyond one device period it may hold. DUBREL_SOAK_SECONDS shortens the run;
// DUBREL_SOAK_BUFFER asks for another device period, as a player's sound buffer does.
// Run it with the machine loaded (a parallel build) for the figure the target means.
#include <benchmark/benchmark.h>
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/StartRecord.h"
#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlHost.h"
#include "tests/platform_sdl/MeasuredAudio.h"
#include "tests/platform_sdl/SoundServer.h"

namespace {

constexpr int Voices = 48;
// Zeros in a row that 48 voices never give: the shortest gap counted (0.4 ms).
constexpr size_t SilentFrames = 16;

double SoakSeconds() {
  const char* text = std::getenv("DUBREL_SOAK_SECONDS");
  return text != nullptr && std::atof(text) > 0 ? std::atof(text) : 600.0;
}

uint32_t SoakPeriod() {
  const char* text = std::getenv("DUBREL_SOAK_BUFFER");
  const int frames = text != nullptr ? std::atoi(text) : 0;
  return frames > 0 ? static_cast<uint32_t>(frames) : platform::SdlAudioOutput::DevicePeriodRequest;
}

// Voices of a second or so at pitches over two octaves, as pads and their chords.
void KeepVoicesSounding(const std::vector<int16_t>& tone, uint32_t& next) {
  while (MixerActiveVoices() < Voices) {
    mixer::StartFields fields;
    fields.length = static_cast<uint32_t>(tone.size());
    fields.volume = -4096;
    fields.pan = static_cast<int16_t>((next % 5) * 2048 - 4096);
    uint8_t record[mixer::StartRecordSize] = {};
    mixer::WriteStartRecord(fields, record);
    const uint32_t rate = static_cast<uint32_t>(22050 * std::pow(2.0, double(next % 25) / 12));
    if (MixerPlaySampleAtRate(record, 0, rate) == 0) return;
    ++next;
  }
}

void BM_SoundQueueSoak(benchmark::State& state) {
  sdl_test::SoundServer server;
  sdl_test::MonitorRecorder recorder;
  if (!server.Start() || !recorder.Start(server)) {
    state.SkipWithError("the sound server cannot be started here");
    return;
  }
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  std::vector<int16_t> tone(30000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(0.05 * double(i)));
  sdl_test::DepthLog log;
  double seconds = 0;
  size_t gaps = 0;
  for (auto _ : state) {
    sdl_test::MeasuringHost host(log, SoakPeriod());
    platform::InstallHost(&host);
    MixerOpen(20, 44100);
    MixerEnableMMX();
    MixerOpenDS();
    MixerSetSampleBase(tone.data(), tone.size() * sizeof(int16_t));
    uint32_t next = 0;
    const auto began = sdl_test::MonitorRecorder::Clock::now();
    const uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() - start < SoakSeconds() * 1000) {
      KeepVoicesSounding(tone, next);
      MixerFillDS(4, 12);
      SDL_Delay(1);
    }
    seconds = (SDL_GetTicks() - start) / 1000.0;
    const auto end = sdl_test::MonitorRecorder::Clock::now();
    MixerCloseDS();
    // From the first sound to the last top-up, the sound server's latency past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto first = recorder.Onset(began, 0);
    if (first) gaps = recorder.SilentStretches(*first, end, SilentFrames);
    MixerSetSampleBase(nullptr, 0);
    platform::InstallHost(nullptr);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("PULSE_SERVER");
  state.counters["seconds"] = seconds;
  state.counters["silent_gaps"] = double(gaps);
  state.counters["target_silent_gaps"] = 0;
  state.counters["dry_top_ups"] = double(log.driesAfterStart);
  state.counters["target_dry_top_ups"] = 0;
  state.counters["top_ups"] = double(log.fills);
  state.counters["queue_ms"] = 1000.0 * log.target / 44100;
  state.counters["deepest_ms"] = 1000.0 * log.deepest / 44100;
  state.counters["queue_limit_ms"] = 1000.0 * SoakPeriod() / 44100 + 5;
  state.counters["sound_buffer_frames"] = SoakPeriod();
  state.counters["busy"] = sdl_test::Overloaded() ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_SoundQueueSoak)->Iterations(1)->Unit(benchmark::kSecond);
