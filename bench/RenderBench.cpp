// dubrel-tool render of a demo song, reported as seconds of audio per second of CPU
// (target: at least 500 times real time). The tool runs as its own process, as people
// run it; its CPU time comes from the kernel's account of finished children.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RenderDemoSong(benchmark::State& state) {
  const std::string song = std::string(DUBREL_DEMO_DIR) + "/songs/nightbus.sng";
  const std::string out = (std::filesystem::temp_directory_path() / "dubrel-render-bench.wav").string();
  const std::string command = std::string(DUBREL_TOOL_PATH) + " render " + song + " -o " + out + " >/dev/null 2>&1";
  double cpu = 0;
  double audio = 0;
  for (auto _ : state) {
    const double before = ChildCpuSeconds();
    const int status = std::system(command.c_str());
    cpu += ChildCpuSeconds() - before;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("render failed");
      return;
    }
    // 16-bit stereo at 44100 Hz after a 44-byte header.
    audio += static_cast<double>(std::filesystem::file_size(out) - 44) / (4.0 * 44100.0);
  }
  std::filesystem::remove(out);
  state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
  state.counters["times_real_time"] = cpu > 0 ? audio / cpu : 0;
}
BENCHMARK(BM_RenderDemoSong)->Unit(benchmark::kMillisecond)->Iterations(3);

// CPU seconds of one render with `extra` arguments; negative when it failed.
double RenderCpu(const std::string& extra) {
  const std::string song = std::string(DUBREL_DEMO_DIR) + "/songs/nightbus.sng";
  const std::string command = std::string(DUBREL_TOOL_PATH) + " render " + song + " --demo-mix " + extra + " >/dev/null 2>&1";
  const double before = ChildCpuSeconds();
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildCpuSeconds() - before : -1.0;
}

// The demo mix rendered with a stem per source, against the same render without stems
// as the anchor (target: stems cost at most 2 times the plain render).
void BM_RenderDemoMixStems(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "dubrel-render-bench-stems";
  const std::string out = (dir / "mix.wav").string();
  double plain = 0;
  double stems = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const double p = RenderCpu("-o " + out);
    const double s = RenderCpu("-o " + out + " --stems " + (dir / "stems").string());
    if (p < 0 || s < 0) {
      state.SkipWithError("render failed");
      return;
    }
    plain += p;
    stems += s;
  }
  std::filesystem::remove_all(dir);
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_cpu_s"] = plain / n;
  state.counters["stems_cpu_s"] = stems / n;
  state.counters["stems_over_plain"] = plain > 0 ? stems / plain : 0;
  state.counters["target_at_most"] = 2.0;
}
BENCHMARK(BM_RenderDemoMixStems)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
