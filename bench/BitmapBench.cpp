// Decoding the run-length pictures of the bundled demo (its sources, as the build
// wrote them) into device bitmaps, as their first draw does. Reported: pixels per
// nanosecond (target: at least 1, a byte of 8-bit pixels per nanosecond) and the
// share of the pictures that are run-length encoded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "title/BitmapFile.h"

namespace {

// The pictures' header blocks and pixels: each file without its file header.
std::vector<std::vector<uint8_t>> DemoPictures() {
  std::vector<std::vector<uint8_t>> blocks;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(DUBREL_DEMO_SOURCES) + "/art")) {
    if (entry.path().extension() != ".bmp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > bitmapfile::FileHeaderSize) blocks.emplace_back(bytes.begin() + bitmapfile::FileHeaderSize, bytes.end());
  }
  return blocks;
}

void BM_DecodeDemoPictures(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> blocks = DemoPictures();
  if (blocks.empty()) {
    state.SkipWithError("no demo pictures");
    return;
  }
  double pixels = 0, encoded = 0, seconds = 0;
  for (auto _ : state) {
    pixels = encoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<uint8_t>& block : blocks) {
      const auto header = bitmapfile::ReadHeader(block);
      if (!header || !bitmapfile::ReadColourTable(block, *header)) continue;
      const auto bitmap = bitmapfile::Convert(block, *header);
      benchmark::DoNotOptimize(bitmap);
      const double count = double(header->width) * double(header->height);
      pixels += count;
      if (header->compression == bitmapfile::BI_RLE8 || header->compression == bitmapfile::BI_RLE4) encoded += count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pixels_per_ns"] = pixels * double(state.iterations()) / (seconds * 1e9);
  state.counters["target_pixels_per_ns"] = 1;
  state.counters["rle_share"] = encoded / pixels;
  state.counters["pictures"] = double(blocks.size());
}

}  // namespace

BENCHMARK(BM_DecodeDemoPictures)->Unit(benchmark::kMillisecond);
