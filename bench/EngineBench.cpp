// One idle engine tick (PerformAction(None)) of a song with all sixteen pads, their
// companion tracks and their follow tracks running, on a clock a millisecond apart per
// tick. The time per iteration is the time per tick (target: at most 1 us, printed as
// target_ns), with the sound output closed so that the figure is the engine's own, and
// once more with it open (mixing included). The anchor is the same tick with every pad
// silent (pads:0), from the same run.
#include <benchmark/benchmark.h>

#include "bench/EngineMixer.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/song/SongFixture.h"

namespace {

void StartEverything(CSong& song, platform::HeadlessHost& host, bool pads) {
  song.BeginPerformance(host.Screen());
  song.playing = 1;
  for (int i = 0; pads && i < CSong::PadCount; ++i) {
    song.padTracks[i].playState = TrackState::StartRequested;
    song.padTracks[i].latched = 1;
    song.companionTracks[i].playState = TrackState::Playing;
  }
}

void BM_EngineIdleTick(benchmark::State& state) {
  const bool withOutput = state.range(0) != 0;
  const bool padsRunning = state.range(1) != 0;
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  OpenEngineMixer();
  {
    songfixture::SongRecipe recipe;
    for (int i = 0; i < CSong::PadCount; ++i) {
      recipe.directionKind[static_cast<size_t>(i)] = static_cast<int16_t>(i % 9);
      recipe.companionMode[static_cast<size_t>(i)] = static_cast<int16_t>(1 + i % 3);
    }
    recipe.mainBars = 4000;  // long enough that the main track never ends during the run
    // Every part loops every four bars, as songs loop them. (A looping part with a loop
    // length of 0 plays once and then stays at its end, and would run idle.)
    recipe.loopBars = 4;
    songfixture::SongPool pools;
    auto song = songfixture::LoadSong(pools.pool, songfixture::SongFileBytes(recipe));
    if (withOutput) MixerOpenDS();
    StartEverything(*song, host, padsRunning);
    uint32_t now = 0;
    for (auto _ : state) {
      host.SetTime(++now);
      song->PerformAction(None, NoTransition, host.Screen());
    }
    song->playing = 0;
    MixerCloseDS();
  }
  platform::InstallHost(nullptr);
  state.counters["target_ns"] = 1000;
}
BENCHMARK(BM_EngineIdleTick)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"output", "pads"});

}  // namespace
