// Loading a song file the way the shell does (an archive with the loaders' buffer over a
// platform file, into a song in a 4 MB song pool) against reading the same bytes warm
// (the same buffer each time, the file in the page cache), in one run. Two kinds of
// song: the sample-heavy benchmark song, about 4.5 MB with 3.8 MB of sample data, as
// much as the pool holds beside the song, and every picture of the screen (target:
// load_over_read <= 2); and each song of the bundled demo, mostly run-length pictures
// (target: <= 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "archive/Archive.h"
#include "platform/Platform.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "sound/VGlobal.h"
// The fixture builder lives with the song tests; the benchmark program compiles it in.
#include "tests/song/SongFixture.h"

namespace {

constexpr int BenchSamples = 16;
constexpr uint32_t SampleDataBytes = 3'800'000;  // leaves the pool room for the song and its tracks

std::vector<uint8_t> BenchSongFile() {
  songfixture::SongRecipe recipe;
  recipe.samples.assign(BenchSamples, songfixture::SampleRecipe());
  for (auto& sample : recipe.samples) sample.dataBytes = SampleDataBytes / BenchSamples;
  recipe.backgroundWidth = 320;
  recipe.backgroundHeight = 240;
  return songfixture::SongFileBytes(recipe);
}

void PlainRead(const std::string& name, std::vector<uint8_t>& bytes) {
  auto file = platform::OpenForReading(name);
  bytes.resize(static_cast<size_t>(file->Length()));
  if (file->Read(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) throw std::runtime_error("short read");
}

// What the shell's song loader does between opening the file and showing the song.
void LoadAsTheShellDoes(CVGlobal& pool, const std::string& name) {
  auto file = platform::OpenForReading(name);
  pool.Reset();
  CSong* song = CSong::Create(pool);
  CArchive ar(*file, CArchive::FileLoadBufferSize);
  song->loadComplete = 0;
  song->Serialize(ar);
  ar.Close();
  if (song->loadComplete != 1) throw std::runtime_error("the bench song did not load");
  benchmark::DoNotOptimize(song->samples.GetSize());
  delete song;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void LoadAgainstPlainRead(benchmark::State& state, const std::string& name, double target) {
  songfixture::SongPool pools(SongPoolSize);
  std::vector<uint8_t> buffer;
  PlainRead(name, buffer);  // the page cache and the buffer warm before the first turn
  double readTime = 0;
  double loadTime = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    PlainRead(name, buffer);
    benchmark::DoNotOptimize(buffer.data());
    const auto read = std::chrono::steady_clock::now();
    LoadAsTheShellDoes(pools.pool, name);
    const auto loaded = std::chrono::steady_clock::now();
    readTime += Seconds(read - start);
    loadTime += Seconds(loaded - read);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["file_MB"] = static_cast<double>(buffer.size()) / 1e6;
  state.counters["read_ms"] = readTime / runs * 1e3;
  state.counters["load_ms"] = loadTime / runs * 1e3;
  state.counters["load_over_read"] = loadTime / readTime;
  state.counters["target_load_over_read"] = target;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

void BM_SongLoadAgainstPlainRead(benchmark::State& state) {
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  const std::vector<uint8_t> bytes = BenchSongFile();
  const std::string name = (std::filesystem::temp_directory_path() / "dubrel-song-load-bench.sng").string();
  platform::WriteFileReplacing(name, bytes.data(), bytes.size());
  LoadAgainstPlainRead(state, name, 2.0);
  std::filesystem::remove(name);
  platform::InstallHost(nullptr);
}

const char* const DemoSongs[] = {"nightbus", "coppersun", "glassgarden"};

void BM_DemoSongLoadAgainstPlainRead(benchmark::State& state) {
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  const char* song = DemoSongs[state.range(0)];
  LoadAgainstPlainRead(state, std::string(DUBREL_DEMO_DIR) + "/songs/" + song + ".sng", 3.0);
  state.SetLabel(song);
  platform::InstallHost(nullptr);
}

}  // namespace

BENCHMARK(BM_SongLoadAgainstPlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DemoSongLoadAgainstPlainRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
