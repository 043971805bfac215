// A small build folder for the build and inspect tests: a title manifest and one song
// manifest with a picture, sounds and MIDI parts made here byte by byte, and a way to
// run dubrel-tool in that folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/Command.h"

namespace buildtest {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutBe32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// An uncompressed bottom-up BMP: 8 bits with a colour table of `colours` entries, or
// 24 bits with none.
inline Bytes Bmp(int width, int height, int bits, uint32_t colours) {
  const int stride = ((width * bits / 8) + 3) & ~3;
  const uint32_t table = bits == 8 ? colours * 4 : 0;
  Bytes b = {'B', 'M'};
  Put32(b, 14 + 40 + table + uint32_t(stride * height));
  Put32(b, 0);
  Put32(b, 14 + 40 + table);
  for (uint32_t v : {40u, uint32_t(width), uint32_t(height)}) Put32(b, v);
  Put16(b, 1);
  Put16(b, uint32_t(bits));
  for (uint32_t v : {0u, uint32_t(stride * height), 2835u, 2835u, bits == 8 ? colours : 0u, 0u}) Put32(b, v);
  for (uint32_t i = 0; i < table / 4; ++i) Put32(b, i * 0x00302010u);
  for (int i = 0; i < stride * height; ++i) b.push_back(uint8_t(i % int(colours == 0 ? 1 : colours)));
  return b;
}

// PCM WAV of `frames` frames: a ramp from -`peak` to `peak` in every channel (16-bit
// steps, shifted up for wider samples).
inline Bytes Wav(uint32_t rate, int channels, int bits, uint32_t frames, int32_t peak = 1000) {
  const uint32_t frameBytes = uint32_t(channels * bits / 8);
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, 36 + frames * frameBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, uint32_t(channels));
  Put32(b, rate);
  Put32(b, rate * frameBytes);
  Put16(b, frameBytes);
  Put16(b, uint32_t(bits));
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  Put32(b, frames * frameBytes);
  for (uint32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int32_t v = int32_t(uint64_t(f) * 97 % uint32_t(2 * peak)) - peak;
      for (int k = 0; k < bits / 8; ++k) b.push_back(uint8_t((v << (bits - 16)) >> (8 * k)));
    }
  }
  return b;
}

struct TimedBytes {
  uint32_t delta;
  std::array<uint8_t, 3> bytes;
};

// A Standard MIDI File; each track a list of (delta time, three bytes).
inline Bytes Smf(uint16_t format, uint16_t division, const std::vector<std::vector<TimedBytes>>& tracks) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks.size()), uint8_t(division >> 8),
             uint8_t(division)};
  for (const auto& track : tracks) {
    Bytes data;
    for (const TimedBytes& e : track) {
      if (e.delta >= 128) data.push_back(uint8_t(0x80 | (e.delta >> 7)));
      data.push_back(uint8_t(e.delta & 0x7F));
      data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    PutBe32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << "\n";
}

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ToolRun = apptest::CommandRun;

// dubrel-tool with `args`, run in `folder`; a run that hangs is ended after a minute.
inline ToolRun Tool(const fs::path& folder, const std::string& args) {
  return apptest::RunCommand("cd '" + folder.string() + "' && " + DUBREL_TOOL_PATH + " " + args, 60);
}

// Every file and folder under `root`, relative to it, for a look at what a run left.
inline std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The line `line` of `lines` replaced; fails the test when it is not there.
inline size_t Replace(std::vector<std::string>& lines, const std::string& line, const std::string& by) {
  const auto at = std::find(lines.begin(), lines.end(), line);
  EXPECT_NE(at, lines.end()) << line;
  if (at == lines.end()) return 0;
  *at = by;
  return size_t(at - lines.begin()) + 1;
}

inline json InspectJson(const fs::path& folder, const std::string& file, int expectedExit = 0) {
  ToolRun run = Tool(folder, "inspect " + file);
  EXPECT_EQ(run.exitCode, expectedExit) << run.out;
  return json::parse(run.out, nullptr, false);
}

// The manifests, as lines, so that a case can change one line and know its number.
inline std::vector<std::string> TitleLines() {
  return {
      "[title]",
      "name = \"Small\"",
      "main = \"pic.bmp\"",
      "[[title.button]]",
      "rect = [10, 20, 30, 40]",
      "pressed = \"pic.bmp\"",
      "[[song]]",
      "file = \"songs\\\\small.sng\"",
      "rect = [0, 0, 100, 30]",
      "image = { bmp = \"pic.bmp\", x = 5, y = 6 }",
      "manifest = \"song.toml\"",
  };
}

inline std::vector<std::string> SongLines() {
  return {
      "name = \"Small song\"",
      "tempo = 100",
      "loop_bars = 2",
      "gain_step = 0.05",
      "[main]",
      "events = [[0, 0x99, 36, 100], [480, 0x89, 36, 64]]",
      "looping = false",
      "[break]",
      "midi = \"fast.mid\"",
      "silences_main = true",
      "silence_pads = [1]",
      "[[pad]]",
      "index = 0",
      "midi = \"two.mid\"",
      "channel = 2",
      "direction = \"phrase-grid\"",
      "grid_ticks = 960",
      "links = [1]",
      "companion_mode = \"along\"",
      "[pad.companion]",
      "events = [[0, 0x92, 64, 90], [240, 0x82, 64, 0]]",
      "[[pad]]",
      "index = 1",
      "events = [[0, 0x90, 60, 100]]",
      "velocity_offset = 5",
      "flush_ring = true",
      "[demo_mix]",
      "events = [[0, 0x90, 0, 64], [960, 0x80, 0, 64]]",
      "loop_length = 7680",
      "[[sample]]",
      "name = \"tone\"",
      "file = \"tone.wav\"",
      "channel = 9",
      "keys = [36, 36]",
      "root_key = 36",
      "[[sample]]",
      "file = \"wide.wav\"",
      "channel = 1",
      "keys = [40, 50]",
      "[[sample]]",
      "shares = \"tone\"",
      "channel = 2",
      "keys = [48, 72]",
      "root_key = 60",
      "keyed = true",
      "pan = 1000",
      "[effect]",
      "pitch_enabled = true",
      "pitch = -12",
      "[screen]",
      "fill = \"pic.bmp\"",
      "[[screen.button]]",
      "rect = [100, 200, 150, 230]",
      "down = \"pic.bmp\"",
  };
}

// A folder holding the manifests and every file they name.
class BuildFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    folder = fs::temp_directory_path() / ("dubrel-build-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteFile(folder / "pic.bmp", Bmp(6, 4, 8, 4));
    WriteFile(folder / "rgb.bmp", Bmp(6, 4, 24, 0));
    WriteFile(folder / "tone.wav", Wav(22050, 1, 16, 300));
    WriteFile(folder / "wide.wav", Wav(44100, 2, 24, 200));
    // Division 96: times are rescaled to the main track's 480.
    WriteFile(folder / "fast.mid", Smf(0, 96, {{{0, {0x93, 50, 80}}, {96, {0x83, 50, 64}}}}));
    // Two tracks, merged in time order.
    WriteFile(folder / "two.mid", Smf(1, 480, {{{0, {0x90, 60, 100}}, {480, {0x80, 60, 64}}},
                                              {{240, {0x90, 67, 90}}, {480, {0x80, 67, 64}}}}));
    title = TitleLines();
    song = SongLines();
  }
  void TearDown() override { fs::remove_all(folder); }

  void WriteManifests() {
    WriteText(folder / "title.toml", title);
    WriteText(folder / "song.toml", song);
  }

  ToolRun Build() {
    WriteManifests();
    return Tool(folder, "build title.toml -o out");
  }

  fs::path folder;
  std::vector<std::string> title;
  std::vector<std::string> song;
};

}  // namespace buildtest
