// From a controller's note-on to its pad's sound in the sound output: the MIDI bytes
// as they arrive from the port, through the map to the key message, the key mapping,
// and the engine tick that starts the pad's voice and fills the output with it
// (voice_started: the share of presses whose voice started in that tick). Reported beside the
// target (1 ms plus one engine tick: a message waits at most 1 ms for the host's next
// idle turn, which this leaves out) and its anchor, an idle engine tick of the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/KeyMapping.h"
#include "bench/EngineMixer.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/controllers/Controllers.h"
#include "song/Song.h"
#include "tests/song/SongFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_ControllerNoteToSound(benchmark::State& state) {
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  OpenEngineMixer();
  {
    songfixture::SongRecipe recipe;
    recipe.mainBars = 4000;
    recipe.loopBars = 4;
    songfixture::SongPool pools;
    auto song = songfixture::LoadSong(pools.pool, songfixture::SongFileBytes(recipe));
    MixerOpenDS();
    song->BeginPerformance(host.Screen());
    song->playing = 1;
    controllers::Controllers midi;
    KeyMappingState keys;
    std::vector<platform::Message> posted;
    const auto post = [&](const platform::Message& m) { posted.push_back(m); };
    uint32_t now = 0;
    double noteUs = 0, tickUs = 0;
    int64_t sounded = 0, ticks = 0;
    const uint32_t noteStep = 2u * 480u;  // the fixture's pads sound every two beats
    uint32_t nextNote = noteStep;
    for (auto _ : state) {
      // The idle ticks up to the millisecond in which the pads' next note falls due: a
      // press then sounds in the tick that carries it, not at the pad's next note.
      state.PauseTiming();
      for (;;) {
        host.SetTime(now + 1);
        if (song->SongTicks() >= nextNote) break;
        ++now;
        const Clock::time_point idle = Clock::now();
        song->PerformAction(None, NoTransition, host.Screen());
        tickUs += Microseconds(Clock::now() - idle);
        ++ticks;
      }
      ++now;
      nextNote += noteStep;
      const auto pad = static_cast<uint8_t>(state.iterations() % 16);
      const uint8_t on[] = {0x99, static_cast<uint8_t>(36 + pad), 100}, off[] = {0x89, static_cast<uint8_t>(36 + pad), 0};
      const int voices = MixerActiveVoices();
      state.ResumeTiming();

      const Clock::time_point arrived = Clock::now();
      posted.clear();
      midi.Feed(on, sizeof on, post);
      for (const platform::Message& m : posted) {
        PerformSongAction(*song, MapKeyToAction(keys, song.get(), static_cast<int>(m.wParam), KeyPress), KeyPress, "bench");
      }
      noteUs += Microseconds(Clock::now() - arrived);

      state.PauseTiming();
      sounded += MixerActiveVoices() > voices ? 1 : 0;
      posted.clear();
      midi.Feed(off, sizeof off, post);
      for (const platform::Message& m : posted) {
        PerformSongAction(*song, MapKeyToAction(keys, song.get(), static_cast<int>(m.wParam), KeyRelease), KeyRelease, "bench");
      }
      state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["note_to_sound_us"] = noteUs / n;
    state.counters["anchor_tick_us"] = tickUs / static_cast<double>(ticks);
    state.counters["target_us"] = 1000.0 + tickUs / static_cast<double>(ticks);
    state.counters["voice_started"] = static_cast<double>(sounded) / n;
    song->playing = 0;
    MixerCloseDS();
  }
  platform::InstallHost(nullptr);
}
BENCHMARK(BM_ControllerNoteToSound)->Iterations(400);

}  // namespace
