/*
 * Builds small test videos by writing an ffmpeg filter graph as text and running it through the
 * shell, then offers the means to check what came out: raw bytes, WAV samples and colour
 * comparison. MakeVideo joins the graphs from Pictures and Tone and hands them to RunFfmpeg with
 * the matching -map options. The labels [v] and [s] that end those graphs must agree with the ones
 * in the options. ReadWavFrames works on the bytes from ReadBytes.
 */
#include "tests/video/VideoFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace videotest {

namespace {

std::string Hex(uint32_t rgb) {
  char text[16];
  // The mask drops the top byte and so keeps the text to six digits: 0xFF00FF00 becomes 0x00FF00.
  std::snprintf(text, sizeof text, "0x%06X", rgb & 0xFFFFFFu);
  return text;
}

std::string Tone(int hz, int rate, size_t seconds) {
  return "sine=frequency=" + std::to_string(hz) + ":sample_rate=" + std::to_string(rate) +
         ":duration=" + std::to_string(seconds) + "[s]";
}

// Each colour a one-second part, joined into the picture stream [v].
std::string Pictures(const VideoRecipe& recipe) {
  std::string graph, parts;
  const std::string size = std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
  for (size_t i = 0; i < recipe.colours.size(); ++i) {
    const std::string part = "[p" + std::to_string(i) + "]";
    graph += "color=c=" + Hex(recipe.colours[i]) + ":s=" + size + ":r=25:d=1,setsar=" + recipe.pixelAspect + part + ";";
    parts += part;
  }
  return graph + parts + "concat=n=" + std::to_string(recipe.colours.size()) + ":v=1:a=0[v]";
}

bool RunFfmpeg(const std::string& graph, const std::string& maps, const fs::path& path) {
  // The shell sees the graph and the path between single quotes, so neither may contain one.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_complex '" + graph + "' " +
                              maps + " -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" + path.string() + "'";
  return std::system(command.c_str()) == 0 && fs::exists(path);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

bool MakeVideo(const fs::path& path, const VideoRecipe& recipe) {
  std::string graph = Pictures(recipe);
  std::string maps = "-map '[v]'";
  if (recipe.toneHz > 0) {
    // The tone lasts one second per colour, so sound and pictures end together.
    graph += ";" + Tone(recipe.toneHz, recipe.soundRate, recipe.colours.size());
    maps += " -map '[s]'";
  }
  return RunFfmpeg(graph, maps, path);
}

bool MakeSoundOnlyVideo(const fs::path& path) { return RunFfmpeg(Tone(1000, 22050, 2), "-map '[s]'", path); }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Near(uint32_t pixel, uint32_t rgb, int tolerance) {
  for (int shift : {0, 8, 16}) {
    // The top byte is never compared, so a pixel with any alpha can match.
    const int a = int(pixel >> shift & 0xFF), b = int(rgb >> shift & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

std::vector<int16_t> ReadWavFrames(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return {};
  // Chunks start after the 12-byte RIFF header, each with a four-letter name and a little-endian
  // length.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = Le32(bytes, at + 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // The claimed length is cut to the bytes present: a claim of 100 with 41 left gives 20
      // samples.
      const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      std::vector<int16_t> samples(count);
      std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
      return samples;
    }
    // Chunks are padded to even length: one of 5 bytes moves on by 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

ScratchFolder::ScratchFolder(const std::string& name) {
  dir_ = fs::temp_directory_path() / ("dubrel-video-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

ScratchFolder::~ScratchFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace videotest
